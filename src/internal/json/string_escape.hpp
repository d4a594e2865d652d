// JSON string literals live with what the command line shares (src/shared).
#pragma once

#include "shared/json_string.hpp"  // IWYU pragma: export
