// The text of --help.
#pragma once

#include <string>

#include "provision/variant.hpp"

namespace ravlo::provision {

// What the program does, how it differs from app, its settings and their
// forms, and its exit statuses.
[[nodiscard]] std::string UsageText(const char* program, const Variant& v);

}  // namespace ravlo::provision
