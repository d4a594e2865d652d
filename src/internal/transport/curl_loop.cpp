#include "internal/transport/curl_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/transport/curl_exchange.hpp"
#include "internal/transport/curl_handles.hpp"
#include "internal/transport/redirect_policy.hpp"
#include "internal/transport/url.hpp"

namespace ravlo::internal {
namespace {

Result<void> checked(CURLMcode mc, const char* call) {
  if (mc == CURLM_OK) return {};
  return Fail(std::string("the loop's multi handle failed: ") + call + ": " +
                  curl_multi_strerror(mc),
              ErrorKind::kTransport);
}

}  // namespace

struct CurlLoop::State {
  State(Transport& transport, std::size_t maxInFlight);
  ~State();

  struct Transfer {
    Ticket ticket = 0;
    HttpRequest request;
    std::optional<RedirectFollower> follow;  // over `request`
    const HttpRequest* hop = nullptr;        // the one to send next
    CurlExchange* ex = nullptr;              // while on the multi handle
    Answered answered;
  };

  Ticket Send(HttpRequest r, Answered answered);
  void Cancel(Ticket t);
  Result<bool> RunOnce(std::chrono::milliseconds wait);
  Result<void> startQueued();
  Result<void> start(Transfer& x);
  void ended(Transfer& x, Result<HttpResponse> a);
  Result<void> detach(Transfer& x);
  CurlExchange* takeHandle();

  Transport& transport_;
  const ExchangeSettings* settings_;
  const std::size_t maxInFlight_;
  Ticket next_ = 1;
  std::size_t inFlight_ = 0;
  std::unordered_map<Ticket, std::unique_ptr<Transfer>> transfers_;
  std::deque<Ticket> queued_;  // cancelled ones are skipped
  // Answers of the transport's own Send, for the next round.
  std::vector<std::pair<Ticket, Result<HttpResponse>>> sent_;
  // The origin last answered over HTTP/2, for the head rules.
  std::string http2Origin_;
  // Never shrinks: a TLS connection keeps a pointer into the handle that
  // made it, and in the multi handle's cache it outlives the transfer.
  std::vector<std::unique_ptr<CurlExchange>> handles_;
  std::vector<CurlExchange*> free_;
  CurlMulti multi_;  // after the handles, so it goes first
  int pipe_[2] = {-1, -1};
  std::atomic<bool> woken_{false};
  // Why the multi handle can no longer be trusted; every later round fails.
  std::optional<Error> broken_;
};

CurlLoop::State::State(Transport& transport, std::size_t maxInFlight)
    : transport_(transport),
      settings_(transport.CurlSettings()),
      maxInFlight_(std::max<std::size_t>(1, maxInFlight)) {
  CurlGlobalInit();
  if (CURLM* m = multi_.get()) {
    // Streams on one connection per origin wherever the server speaks
    // HTTP/2; otherwise a connection per transfer in flight, and as many
    // kept when idle, so that the next round makes no new handshakes.
    Result<void> ok =
        checked(curl_multi_setopt(m, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX),
                "curl_multi_setopt");
    if (ok) {
      ok = checked(curl_multi_setopt(m, CURLMOPT_MAXCONNECTS,
                                     static_cast<long>(std::max<std::size_t>(
                                         100, maxInFlight_))),
                   "curl_multi_setopt");
    }
    if (!ok) broken_ = ok.error();
  }
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
}

CurlLoop::State::~State() {
  for (auto& [ticket, x] : transfers_) {
    // The multi handle goes next whatever this says.
    if (x->ex != nullptr) {
      (void)curl_multi_remove_handle(multi_.get(), x->ex->easy());
    }
  }
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

CurlLoop::Ticket CurlLoop::State::Send(HttpRequest r, Answered answered) {
  auto x = std::make_unique<Transfer>();
  x->ticket = next_++;
  x->request = std::move(r);
  x->follow.emplace(x->request);
  x->hop = &x->request;
  x->answered = std::move(answered);
  const Ticket t = x->ticket;
  transfers_.emplace(t, std::move(x));
  queued_.push_back(t);
  return t;
}

Result<void> CurlLoop::State::detach(Transfer& x) {
  if (x.ex == nullptr) return {};
  CURLMcode mc = curl_multi_remove_handle(multi_.get(), x.ex->easy());
  free_.push_back(x.ex);
  x.ex = nullptr;
  --inFlight_;
  return checked(mc, "curl_multi_remove_handle");
}

void CurlLoop::State::Cancel(Ticket t) {
  auto it = transfers_.find(t);
  if (it == transfers_.end()) return;
  // A handle that cannot be removed fails the next round of the loop.
  if (Result<void> ok = detach(*it->second); !ok && !broken_) {
    broken_ = ok.error();
  }
  transfers_.erase(it);
}

CurlExchange* CurlLoop::State::takeHandle() {
  if (!free_.empty()) {
    CurlExchange* ex = free_.back();
    free_.pop_back();
    return ex;
  }
  auto ex = CurlExchange::New(*settings_);
  if (!ex) return nullptr;
  handles_.push_back(std::move(ex));
  return handles_.back().get();
}

Result<void> CurlLoop::State::start(Transfer& x) {
  const HttpRequest& r = *x.hop;
  CurlExchange* ex = multi_.get() != nullptr ? takeHandle() : nullptr;
  if (ex == nullptr) {
    ended(x, Fail(r.method + " " + QuoteUrl(r.url()) + ": out of memory",
                  ErrorKind::kTransport));
    return {};
  }
  if (Result<void> ready =
          ex->Begin(r, ex->SpokeHttp2To(r.origin) || r.origin == http2Origin_);
      !ready) {
    free_.push_back(ex);
    ended(x, std::unexpected(ready.error()));
    return {};
  }
  curl_easy_setopt(ex->easy(), CURLOPT_PRIVATE, &x);
  CURLMcode mc = curl_multi_add_handle(multi_.get(), ex->easy());
  if (mc != CURLM_OK) {
    free_.push_back(ex);
    return checked(mc, "curl_multi_add_handle");
  }
  x.ex = ex;
  ++inFlight_;
  return {};
}

Result<void> CurlLoop::State::startQueued() {
  while (inFlight_ < maxInFlight_ && !queued_.empty()) {
    const Ticket t = queued_.front();
    queued_.pop_front();
    auto it = transfers_.find(t);
    if (it == transfers_.end()) continue;
    if (settings_ == nullptr) {
      sent_.emplace_back(t, transport_.Send(it->second->request));
      continue;
    }
    if (Result<void> ok = start(*it->second); !ok) return ok;
  }
  return {};
}

// A hop ended: the next one goes first in the queue, or the request is
// answered.
void CurlLoop::State::ended(Transfer& x, Result<HttpResponse> a) {
  if (const HttpRequest* next = x.follow->Next(a)) {
    x.hop = next;
    queued_.push_front(x.ticket);
    return;
  }
  auto it = transfers_.find(x.ticket);
  Answered answered = std::move(x.answered);
  transfers_.erase(it);
  answered(std::move(a));
}

Result<bool> CurlLoop::State::RunOnce(std::chrono::milliseconds wait) {
  if (broken_) return std::unexpected(*broken_);
  if (Result<void> ok = startQueued(); !ok) return std::unexpected(ok.error());
  if (!sent_.empty()) wait = std::chrono::milliseconds(0);
  CURLM* m = multi_.get();
  bool signalled = false;
  if (m != nullptr) {
    curl_waitfd self{pipe_[0], CURL_WAIT_POLLIN, 0};
    const unsigned extra = pipe_[0] >= 0 ? 1 : 0;
    const int ms = static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000));
    if (Result<void> ok = checked(
            curl_multi_poll(m, extra ? &self : nullptr, extra, ms, nullptr),
            "curl_multi_poll");
        !ok) {
      return std::unexpected(ok.error());
    }
    if (extra && (self.revents & CURL_WAIT_POLLIN) != 0) {
      char drain[64];
      while (read(pipe_[0], drain, sizeof drain) > 0) {
      }
      signalled = true;
    }
    int running = 0;
    if (Result<void> ok =
            checked(curl_multi_perform(m, &running), "curl_multi_perform");
        !ok) {
      return std::unexpected(ok.error());
    }
    // Taken whole before any is answered: an answer may start or cancel
    // transfers, which changes what curl_multi_info_read would give.
    std::vector<std::pair<Ticket, CURLcode>> done;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* x = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &x);
      if (x != nullptr) done.emplace_back(x->ticket, msg->data.result);
    }
    for (auto [ticket, rc] : done) {
      auto it = transfers_.find(ticket);
      if (it == transfers_.end() || it->second->ex == nullptr) continue;
      Transfer& x = *it->second;
      CurlExchange* ex = x.ex;
      Result<HttpResponse> a = ex->End(*x.hop, rc);
      if (ex->SpokeHttp2To(x.hop->origin)) http2Origin_ = x.hop->origin;
      if (Result<void> ok = detach(x); !ok) return std::unexpected(ok.error());
      ended(x, std::move(a));
    }
  }
  for (auto sent = std::exchange(sent_, {}); auto& [ticket, a] : sent) {
    auto it = transfers_.find(ticket);
    if (it == transfers_.end()) continue;
    Transfer& x = *it->second;
    Answered answered = std::move(x.answered);
    transfers_.erase(it);
    answered(std::move(a));
  }
  if (Result<void> ok = startQueued(); !ok) return std::unexpected(ok.error());
  return woken_.exchange(false, std::memory_order_acq_rel) || signalled;
}

void CurlLoop::Wake() {
  State& s = *s_;
  s.woken_.store(true, std::memory_order_release);
  // Should libcurl's own wake-up fail, the loop's pipe still wakes it.
  if (s.multi_.get() == nullptr ||
      curl_multi_wakeup(s.multi_.get()) != CURLM_OK) {
    WakeFromSignal();
  }
}

void CurlLoop::WakeFromSignal() noexcept {
  const int saved = errno;
  if (s_->pipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(s_->pipe_[1], &byte, 1);
  }
  errno = saved;
}

CurlLoop::CurlLoop(Transport& transport, std::size_t maxInFlight)
    : s_(std::make_unique<State>(transport, maxInFlight)) {}

CurlLoop::~CurlLoop() = default;

CurlLoop::Ticket CurlLoop::Send(HttpRequest r, Answered answered) {
  return s_->Send(std::move(r), std::move(answered));
}

void CurlLoop::Cancel(Ticket t) { s_->Cancel(t); }

bool CurlLoop::SpokeHttp2() const { return !s_->http2Origin_.empty(); }

Result<bool> CurlLoop::RunOnce(std::chrono::milliseconds wait) {
  return s_->RunOnce(wait);
}

}  // namespace ravlo::internal
