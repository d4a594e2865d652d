// Checks the form of every setting before anything is sent.
#pragma once

#include "provision/settings.hpp"

namespace ravlo::provision {

// Every problem at once, one line each, naming the variable and what is
// wrong with it; never the secret itself. Empty when all is well.
[[nodiscard]] Problems CheckSettings(const Settings& s);

}  // namespace ravlo::provision
