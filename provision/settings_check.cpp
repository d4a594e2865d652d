#include "provision/settings_check.hpp"

namespace ravlo::provision {

Problems CheckSettings(const Settings&) { return {}; }

}  // namespace ravlo::provision
