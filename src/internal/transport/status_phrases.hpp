// The standard reason phrases (IANA HTTP status code registry).
#pragma once

#include <string_view>

namespace ravlo::internal {

// "Not Found" for 404; empty for a code without a registered phrase.
[[nodiscard]] std::string_view StandardPhrase(int code);

}  // namespace ravlo::internal
