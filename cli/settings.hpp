// The settings of `ravlo`, read and checked the way app's are before
// anything is sent: RAVLO_URL and RAVLO_TOKEN for every command, the
// sign-on and key settings for `sso ensure` only.
#pragma once

#include <expected>

#include "provision/settings.hpp"

namespace ravlo::cli {

[[nodiscard]] std::expected<provision::Settings, provision::Problems>
CommandSettings(bool signOn, const provision::Environment& env);

}  // namespace ravlo::cli
