// Following redirects over a transport that sends single exchanges: up to
// ten hops, https only, the method and body changed as the status says, and
// Authorization dropped for good once a hop leaves where it may travel.
#pragma once

#include <memory>

#include "internal/transport/transport.hpp"

namespace ravlo::internal {

// `hops` answers a redirect as it is, with its Location; the result answers
// one only when it carries none. Errors name the hop that failed, as
// "METHOD URL: cause".
[[nodiscard]] std::unique_ptr<Transport> FollowingRedirects(
    std::unique_ptr<Transport> hops);

}  // namespace ravlo::internal
