#include "cli/settings.hpp"

#include "provision/settings_check.hpp"

namespace ravlo::cli {
namespace {

// What every command needs: the server and the token.
constexpr const char* kServer[] = {"RAVLO_URL", "RAVLO_TOKEN"};

// sso ensure makes app's record, which needs the sign-on service, the
// domain and the keys, but no user.
constexpr const char* kSignOn[] = {"RAVLO_URL",
                                   "RAVLO_TOKEN",
                                   "RAVLO_SSO_URL",
                                   "RAVLO_ORG_DOMAIN",
                                   "RAVLO_INTERNAL_PRIVATE_KEY",
                                   "RAVLO_INTERNAL_PUBLIC_KEY",
                                   "RAVLO_EXTERNAL_PUBLIC_KEY"};

}  // namespace

std::expected<provision::Settings, provision::Problems> CommandSettings(
    bool signOn, const provision::Environment& env) {
  const provision::SettingNames needed = signOn
                                             ? provision::SettingNames(kSignOn)
                                             : provision::SettingNames(kServer);
  auto s = provision::ReadSettings(env, needed);
  if (!s) return s;
  if (auto bad = provision::CheckSettings(*s, needed); !bad.empty()) {
    return std::unexpected(std::move(bad));
  }
  return s;
}

}  // namespace ravlo::cli
