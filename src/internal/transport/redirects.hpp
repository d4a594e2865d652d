// How a request changes when a redirect is followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravlo::internal {

inline constexpr int kMaxRedirects = 10;

// The request as it goes out on one hop.
struct Hop {
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

// 301, 302, 303, 307 and 308 are followed when they carry a Location.
[[nodiscard]] bool IsFollowedRedirect(int status);

// 301, 302 and 303: the next hop is a GET without a body.
[[nodiscard]] bool ChangesToGet(int status);

// After 301, 302 or 303 the next hop is a GET without body
// and without Content-Type; after 307 and 308 nothing changes.
void ApplyRedirectStatus(int status, Hop& hop);

// Removes every header named `name`, ignoring case.
void EraseHeader(Hop& hop, std::string_view name);

}  // namespace ravlo::internal
