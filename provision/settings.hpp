// The settings of a provisioning run, read from the environment. kSettings
// names them all: reading, checking and --help go by it.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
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

// How a setting's value must look; CheckSettings holds each form to it.
enum class SettingForm {
  kText,        // anything not empty
  kURL,         // https://host[:port]
  kDomain,      // "." and a domain name
  kPrivateKey,  // PEM, an EC private key on P-256
  kPublicKey,   // PEM, an EC public key on P-256
  kPublicHalf,  // as kPublicKey, and the half of the private key before it
};

// The keys may instead be given as NAME_FILE, a file holding the key.
[[nodiscard]] constexpr bool IsKey(SettingForm f) {
  return f == SettingForm::kPrivateKey || f == SettingForm::kPublicKey ||
         f == SettingForm::kPublicHalf;
}

// One row of the settings table.
struct SettingRow {
  const char* name;
  std::string Settings::*field;
  SettingForm form;
  // Its description in --help; line breaks where the lines break.
  const char* help;
};

// Every setting, in the order they are read, reported and listed.
inline constexpr SettingRow kSettings[] = {
    {"RAVLO_URL", &Settings::url, SettingForm::kURL,
     "the server's base URL: https://host[:port], where host\n"
     "is a DNS name, an IPv4 address or a bracketed IPv6\n"
     "address and port is 1 to 65535; no path, query,\n"
     "fragment, user info or trailing slash"},
    {"RAVLO_TOKEN", &Settings::token, SettingForm::kText, "the API token"},
    {"RAVLO_USER_EMAIL", &Settings::userEmail, SettingForm::kText,
     "the e-mail address of the user to enrol"},
    {"RAVLO_SSO_URL", &Settings::ssoURL, SettingForm::kURL,
     "the sign-in service, in the same form as RAVLO_URL,\n"
     "usually https://host:8282"},
    {"RAVLO_ORG_DOMAIN", &Settings::orgDomain, SettingForm::kDomain,
     "the organisation's e-mail domain with a leading \".\",\n"
     "as in .example.org"},
    {"RAVLO_INTERNAL_PRIVATE_KEY", &Settings::internalPrivateKey,
     SettingForm::kPrivateKey,
     "PEM text of an EC private key on P-256\n(prime256v1), not encrypted"},
    {"RAVLO_INTERNAL_PUBLIC_KEY", &Settings::internalPublicKey,
     SettingForm::kPublicHalf, "PEM text (PUBLIC KEY) of its public half"},
    {"RAVLO_EXTERNAL_PUBLIC_KEY", &Settings::externalPublicKey,
     SettingForm::kPublicKey,
     "PEM text (PUBLIC KEY) of the sign-in\nservice's P-256 public key"},
};

// The names of the settings a program needs, a part of kSettings: the
// others are neither read nor checked. Names outside kSettings mean nothing.
using SettingNames = std::span<const char* const>;

// Every setting, as app needs them.
inline constexpr auto kAllSettings = [] {
  std::array<const char*, std::size(kSettings)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kSettings[i].name;
  return names;
}();

[[nodiscard]] bool IsNeeded(const SettingRow& setting, SettingNames needed);

// Looks a variable up; nullopt when it is not set. Tests pass their own.
using Environment = std::function<std::optional<std::string>(const char*)>;
[[nodiscard]] Environment ProcessEnvironment();

// The key file at `path`, whole and byte for byte (its final line break is
// part of the key text), or why it cannot be used: it cannot be opened or
// read, is a directory or is longer than 64 KiB.
[[nodiscard]] std::expected<std::string, std::string> ReadKeyFile(
    const std::string& path);

// What is wrong with the settings: one line each, for standard error. A line
// names the variable and never holds a value.
using Problems = std::vector<std::string>;

// Reads the settings needed, all eight unless told otherwise; the others
// stay empty. Fails when any is missing or empty (one line naming every
// missing variable), when a key is given both ways or its file cannot be
// read. The forms of the values are CheckSettings' job.
[[nodiscard]] std::expected<Settings, Problems> ReadSettings(
    const Environment& env, SettingNames needed = kAllSettings);

}  // namespace ravlo::provision
