// Following redirects over single exchanges: up to ten hops, https only, the
// method and body changed as the status says, and Authorization dropped for
// good once a hop leaves where it may travel.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "internal/transport/transport.hpp"
#include "internal/transport/url.hpp"

namespace ravlo::internal {

// The hops of one request, told one answer at a time, so that a blocking
// transport and a loop follow redirects the same way.
class RedirectFollower {
 public:
  // `r` is the first hop; it must outlive the follower.
  explicit RedirectFollower(const HttpRequest& r);

  // After the answer `a` to the hop last given (`r` at first): the next hop
  // to send, or null when `a` is the request's result. `a` may be replaced
  // by the error that ends the request ("METHOD URL: cause", naming the hop
  // that failed). The hop stays valid until the next call.
  [[nodiscard]] const HttpRequest* Next(Result<HttpResponse>& a);

 private:
  const HttpRequest& r_;
  const std::chrono::steady_clock::time_point deadline_;
  int followed_ = 0;
  std::optional<Url> url_;        // of the hop last given, once a redirect came
  std::optional<Origin> origin_;  // of r
  std::optional<HttpRequest> hop_;
};

// `hops` answers a redirect as it is, with its Location; the result answers
// one only when it carries none, or the request's `redirects` says so
// (kNone). Under kSameOrigin a hop to another scheme, host or port fails
// instead of being sent. Errors name the hop that failed, as "METHOD URL:
// cause".
[[nodiscard]] std::unique_ptr<Transport> FollowingRedirects(
    std::unique_ptr<Transport> hops);

}  // namespace ravlo::internal
