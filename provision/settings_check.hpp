// Checks the form of the settings before anything is sent.
#pragma once

#include "provision/settings.hpp"

namespace ravlo::provision {

// Every problem of the settings needed at once, one line each, naming the
// variable and what is wrong with it; never the secret itself. Empty when
// all is well.
[[nodiscard]] Problems CheckSettings(const Settings& s,
                                     SettingNames needed = kAllSettings);

}  // namespace ravlo::provision
