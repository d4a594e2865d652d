// The ASCII helpers live with what the command line shares (src/shared).
#pragma once

#include "shared/ascii.hpp"  // IWYU pragma: export
