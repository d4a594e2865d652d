// Escaping of texts placed into URLs.
#pragma once

#include <string>
#include <string_view>

#include "ravlo/error.hpp"

namespace ravlo::internal {

// A query value: ASCII letters, digits and -_.~ stay, a space becomes "+",
// every other byte becomes %XX (upper-case hex), so "@" is "%40".
[[nodiscard]] std::string QueryEscape(std::string_view s);

// An identifier as one path segment: letters, digits and -._~!$&'()*+,;=:@
// stay, every other byte becomes %XX. "." and ".." would move the request to
// another endpoint and are refused; an empty identifier stays empty.
[[nodiscard]] Result<std::string> PathSegment(std::string_view id);

}  // namespace ravlo::internal
