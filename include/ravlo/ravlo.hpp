// The ravlo client library: everything a program needs.
#pragma once

#include "ravlo/any.hpp"                    // IWYU pragma: export
#include "ravlo/authentication_system.hpp"  // IWYU pragma: export
#include "ravlo/client.hpp"                 // IWYU pragma: export
#include "ravlo/error.hpp"                  // IWYU pragma: export
#include "ravlo/export.hpp"                 // IWYU pragma: export
#include "ravlo/group.hpp"                  // IWYU pragma: export
#include "ravlo/loop.hpp"                   // IWYU pragma: export
#include "ravlo/timestamp.hpp"              // IWYU pragma: export
#include "ravlo/user.hpp"                   // IWYU pragma: export
#include "ravlo/version.hpp"                // IWYU pragma: export
