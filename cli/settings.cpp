#include "cli/settings.hpp"

#include <string_view>

#include "provision/settings_check.hpp"

namespace ravlo::cli {
namespace {

// What every command needs: the server and the token.
bool always(const provision::SettingSpec& spec) {
  return spec.field == &provision::Settings::url ||
         spec.field == &provision::Settings::token;
}

}  // namespace

std::expected<provision::Settings, provision::Problems> CommandSettings(
    bool signOn, const provision::Environment& env) {
  if (signOn) {
    auto s = provision::ReadSettings(env);
    if (!s) return s;
    if (auto bad = provision::CheckSettings(*s); !bad.empty()) {
      return std::unexpected(std::move(bad));
    }
    return s;
  }
  // provision reads and checks all of its table; the settings this command
  // does not use are handed to it as present, their files as absent, and
  // what it says about them is dropped.
  const provision::Environment only =
      [&](const char* name) -> std::optional<std::string> {
    for (const auto& spec : provision::kSettings) {
      if (std::string_view(name) == spec.name) {
        return always(spec) ? env(name) : std::string("-");
      }
    }
    return std::nullopt;
  };
  auto s = provision::ReadSettings(only);
  if (!s) return s;
  provision::Problems bad;
  for (auto& p : provision::CheckSettings(*s)) {
    for (const auto& spec : provision::kSettings) {
      if (always(spec) && p.starts_with(std::string(spec.name) + ":")) {
        bad.push_back(std::move(p));
        break;
      }
    }
  }
  if (!bad.empty()) return std::unexpected(std::move(bad));
  return s;
}

}  // namespace ravlo::cli
