// The settings of a provisioning run, read from the environment.
//
//   RAVLO_URL            base URL, https://host[:port]
//   RAVLO_TOKEN          API token
//   RAVLO_USER_EMAIL     the address of the user to enrol
//   RAVLO_SSO_URL        the sign-in service, https://host:8282
//   RAVLO_ORG_DOMAIN     the organisation's e-mail domain with a leading "."
//   RAVLO_INTERNAL_PRIVATE_KEY, RAVLO_INTERNAL_PUBLIC_KEY,
//   RAVLO_EXTERNAL_PUBLIC_KEY
//                        PEM texts; each may instead be given as NAME_FILE,
//                        naming a file whose bytes are used exactly
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravlo::provision {

struct Settings {
  std::string url;
  std::string token;
  std::string userEmail;
  std::string ssoURL;
  std::string orgDomain;
  std::string internalPrivateKey;
  std::string internalPublicKey;
  std::string externalPublicKey;
};

// Looks a variable up; nullopt when it is not set. Tests pass their own.
using Environment = std::function<std::optional<std::string>(const char*)>;
[[nodiscard]] Environment ProcessEnvironment();

// What is wrong with the settings: one line each, for standard error. A line
// names the variable and never holds a value.
using Problems = std::vector<std::string>;

// Reads all eight settings. Fails when any is missing or empty (one line
// naming every missing variable), when a key is given both ways or its file
// cannot be read. The forms of the values are CheckSettings' job.
[[nodiscard]] std::expected<Settings, Problems> ReadSettings(
    const Environment& env);

}  // namespace ravlo::provision
