// The e-mail check that guards user creation.
#pragma once

#include <string_view>

namespace ravlo::internal {

// True when the whole of `e` matches the e-mail pattern; a trailing line
// break does not match.
[[nodiscard]] bool isEmailValid(std::string_view e);

}  // namespace ravlo::internal
