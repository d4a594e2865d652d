// The settings of `ravlo`, read and checked the way app's are before
// anything is sent: the server and the token for every command, the
// sign-on and key settings for `sso ensure` only.
//
// The server and the token come from the environment (RAVLO_URL, and
// RAVLO_TOKEN or the file RAVLO_TOKEN_FILE), or from a profile of the
// config file when one is chosen (--profile NAME, or RAVLO_PROFILE). A
// chosen profile wins, and an environment that says otherwise is an error
// rather than a second opinion, so that a profile never reaches another
// server than it names.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "provision/settings.hpp"

namespace ravlo::cli {

struct CommandSettingsFor {
  bool signOn = false;  // sso ensure: the sign-on and key settings too
  std::string profile;  // --profile; empty: RAVLO_PROFILE, if set
};

struct CommandSetup {
  provision::Settings settings;
  std::string trustFile;  // the profile's; empty: the environment's
  std::string proxy;      // the profile's; empty: the environment's
  // Where each of the server, token, trust and proxy came from, for -v
  // ("token from RAVLO_TOKEN_FILE", "proxy none"); never a value.
  std::vector<std::string> sources;
};

// `~/.config/ravlo/config.toml`, or under $XDG_CONFIG_HOME when that is
// set; empty when neither it nor HOME is.
[[nodiscard]] std::string ConfigPath(const provision::Environment& env);

[[nodiscard]] std::expected<CommandSetup, provision::Problems> CommandSettings(
    const CommandSettingsFor& what, const provision::Environment& env);

}  // namespace ravlo::cli
