// How a request changes when a redirect is followed.
#pragma once

#include <string_view>

#include "internal/transport/transport.hpp"

namespace ravlo::internal {

inline constexpr int kMaxRedirects = 10;

// 301, 302, 303, 307 and 308 are followed when they carry a Location.
[[nodiscard]] bool IsFollowedRedirect(int status);

// 301, 302 and 303: the next hop is a GET without a body.
[[nodiscard]] bool ChangesToGet(int status);

// After 301, 302 or 303 the next hop is a GET without body
// and without Content-Type; after 307 and 308 nothing changes.
void ApplyRedirectStatus(int status, HttpRequest& hop);

// Removes every header named `name`, ignoring case.
void EraseHeader(HttpRequest& hop, std::string_view name);

}  // namespace ravlo::internal
