#include "cli/settings.hpp"

#include <cstring>
#include <string_view>

#include "provision/settings_check.hpp"

namespace ravlo::cli {
namespace {

constexpr std::string_view kAlways[] = {"RAVLO_URL", "RAVLO_TOKEN"};

bool always(std::string_view name) {
  for (std::string_view n : kAlways) {
    if (name == n) return true;
  }
  return false;
}

bool aboutAlways(const std::string& problem) {
  for (std::string_view n : kAlways) {
    if (problem.starts_with(std::string(n) + ":")) return true;
  }
  return false;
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
  // Only the base URL and the token are read; the others are not asked
  // for, so they stand in as unset-but-present.
  const provision::Environment only =
      [&](const char* name) -> std::optional<std::string> {
    if (always(name)) return env(name);
    if (std::string_view(name).ends_with("_FILE")) return std::nullopt;
    return std::string("-");
  };
  auto s = provision::ReadSettings(only);
  if (!s) return s;
  provision::Problems bad;
  for (auto& p : provision::CheckSettings(*s)) {
    if (aboutAlways(p)) bad.push_back(std::move(p));
  }
  if (!bad.empty()) return std::unexpected(std::move(bad));
  return s;
}

}  // namespace ravlo::cli
