// ravlo's config file: named profiles, each a TOML table.
//
//   [staging]
//   url = "https://staging.brenlo.example"
//   token_file = "~/.config/ravlo/staging.token"
//   trust_file = "/etc/ravlo/staging-ca.pem"
//   proxy = "http://proxy.brenlo.example:3128"
//
// Every key is optional, and no other is taken: a misspelt key is an error,
// not a setting silently left out. The token itself is never in the file.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace ravlo::cli {

// A value as the file gives it, with its line; line 0: not given.
struct ConfigValue {
  std::string text;
  std::size_t line = 0;
};

struct Profile {
  ConfigValue url;
  ConfigValue tokenFile;
  ConfigValue trustFile;
  ConfigValue proxy;
};

using Profiles = std::map<std::string, Profile, std::less<>>;

// Parses `text`, the contents of the file `path`. Fails with
// "PATH:LINE: what is wrong".
[[nodiscard]] std::expected<Profiles, std::string> ParseConfig(
    std::string_view text, std::string_view path);

}  // namespace ravlo::cli
