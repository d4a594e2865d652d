// Requests on one curl multi handle, driven by the thread that runs it.
//
// Each request's hops (redirects followed as the blocking transport follows
// them) are transfers on easy handles the loop keeps, prepared and finished
// by the blocking path's own exchange code. At most `maxInFlight` are on the
// multi handle at once; the rest wait in order. Only Wake and WakeFromSignal
// may be called from another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "internal/transport/transport.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

class CurlLoop {
 public:
  using Ticket = std::uint64_t;
  using Answered = std::function<void(Result<HttpResponse>)>;

  // `transport` must outlive the loop. One that is not libcurl's (a test's
  // fake) has each request sent through its Send, on the loop's thread.
  CurlLoop(Transport& transport, std::size_t maxInFlight);
  // Calls nothing: whoever waits on the requests in flight ends them.
  ~CurlLoop();
  CurlLoop(const CurlLoop&) = delete;
  CurlLoop& operator=(const CurlLoop&) = delete;

  // Queues `r`; `answered` runs once, inside a later RunOnce, with what
  // Transport::Send would have returned, unless the ticket is cancelled
  // first.
  [[nodiscard]] Ticket Send(HttpRequest r, Answered answered);
  // Ends the request without an answer; its `answered` never runs.
  void Cancel(Ticket t);

  // Starts what may start, waits up to `wait` (less when libcurl's own
  // timers say so) for the transfers, and runs `answered` for each request
  // that ended. True when Wake or WakeFromSignal was called since the last
  // time. Fails when the multi handle does (a CURLMcode's text).
  [[nodiscard]] Result<bool> RunOnce(std::chrono::milliseconds wait);

  // Whether a transfer has been answered over HTTP/2.
  [[nodiscard]] bool SpokeHttp2() const;

  // From any thread.
  void Wake();
  // From a signal handler: one write(2) to the loop's own pipe.
  void WakeFromSignal() noexcept;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace ravlo::internal
