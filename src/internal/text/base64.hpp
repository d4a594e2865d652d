#pragma once

#include <string>
#include <string_view>

namespace ravlo::internal {

// Standard base64 with "=" padding, for Basic authentication.
[[nodiscard]] std::string Base64(std::string_view s);

}  // namespace ravlo::internal
