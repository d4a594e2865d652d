/*
 * Rewrites a request between redirect hops, keeping the choice of statuses apart from the edits to
 * method, body and headers.
 */
#include "internal/transport/redirects.hpp"

#include <algorithm>

#include "shared/ascii.hpp"

namespace ravlo::internal {

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

bool ChangesToGet(int status) {
  return status == 301 || status == 302 || status == 303;
}

void ApplyRedirectStatus(int status, HttpRequest& hop) {
  if (!ChangesToGet(status)) return;
  hop.method = "GET";
  hop.body.reset();
  // Content-Type described the body just removed; headers of other names stay for the next hop.
  EraseHeader(hop, "Content-Type");
}

void EraseHeader(HttpRequest& hop, std::string_view name) {
  std::erase_if(hop.headers, [&](const auto& h) {
    return EqualsIgnoringCase(h.first, name);
  });
}

}  // namespace ravlo::internal
