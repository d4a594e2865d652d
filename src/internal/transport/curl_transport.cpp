// The default transport: one pooled easy handle per request in flight, all
// on one multi handle that the calling threads drive; redirects followed by
// the policy layered over it.
#include "internal/transport/curl_transport.hpp"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/env.hpp"
#include "internal/transport/curl_exchange.hpp"
#include "internal/transport/curl_handles.hpp"
#include "internal/transport/handle_pool.hpp"
#include "internal/transport/multi_driver.hpp"
#include "internal/transport/redirect_policy.hpp"
#include "internal/transport/trust_store.hpp"
#include "internal/transport/url.hpp"
#include "ravlo/version.hpp"

namespace ravlo::internal {
namespace {

// Sends each request as one exchange; a redirect is an answer like any other.
//
// Requests go through the multi driver, so that HTTP/2 carries them as
// streams of one connection. Over HTTP/1.1 that gains nothing and would
// make every request in flight wait on the one driving thread: there, a
// request that finds the driver busy runs on its own thread instead, on an
// easy handle that stays with that thread and keeps its connection. A
// thread alone never finds it busy, so a single-threaded run stays on one
// connection. Which protocol the client's origin speaks is learnt from the
// first exchange with it; requests that come meanwhile wait for that answer,
// as curl's own PIPEWAIT would, so that a first burst opens no connections
// that would never be used again.
class CurlTransport final : public Transport {
 public:
  CurlTransport(ExchangeSettings s, std::unique_ptr<MultiDriver> driver)
      : settings_(std::move(s)), driver_(std::move(driver)) {}

  Result<HttpResponse> Send(const HttpRequest& r) override;

 private:
  enum class Route { kDriver, kProbe, kHttp1 };
  enum class Protocol { kUnknown, kProbing, kHttp1, kHttp2 };
  Route route(std::string_view url, std::chrono::milliseconds timeout);
  void learn(std::string_view url, CURL* easy, bool ok, bool probe);

  ExchangeSettings settings_;
  HandlePool shared_{settings_};  // for the driver
  HandlePool own_{settings_};     // each run by its thread, on its connections
  std::mutex mu_;                 // guards changes to what is known below
  std::condition_variable probed_;
  // Read without the lock once settled (HTTP/1.1 or HTTP/2): the origin
  // whose protocol is tracked, the first that answered, no longer changes
  // then.
  std::atomic<Protocol> protocol_{Protocol::kUnknown};
  std::string origin_;
  std::unique_ptr<MultiDriver> driver_;  // goes before the handles
};

CurlTransport::Route CurlTransport::route(std::string_view url,
                                          std::chrono::milliseconds timeout) {
  std::string_view origin = OriginText(url);
  Protocol known = protocol_.load(std::memory_order_acquire);
  if (known == Protocol::kHttp1 || known == Protocol::kHttp2) {
    if (origin != origin_) return Route::kDriver;
    return known == Protocol::kHttp1 ? Route::kHttp1 : Route::kDriver;
  }
  std::unique_lock lock(mu_);
  if (protocol_ == Protocol::kUnknown) {
    origin_ = origin;
    protocol_ = Protocol::kProbing;
    return Route::kProbe;
  }
  if (origin != origin_) return Route::kDriver;
  // One probe at most is waited for, and no longer than the request may
  // take: after that, go ahead.
  auto probed = [this] { return protocol_ != Protocol::kProbing; };
  if (timeout.count() > 0) {
    probed_.wait_for(lock, timeout, probed);
  } else {
    probed_.wait(lock, probed);
  }
  return protocol_ == Protocol::kHttp1 ? Route::kHttp1 : Route::kDriver;
}

void CurlTransport::learn(std::string_view url, CURL* easy, bool ok,
                          bool probe) {
  long version = 0;
  Protocol p = Protocol::kUnknown;
  if (ok &&
      curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version) == CURLE_OK) {
    if (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1) {
      p = Protocol::kHttp1;
    } else if (version != 0) {
      p = Protocol::kHttp2;
    }
  }
  if (!probe) {
    // A settled origin that changed its protocol; origin_ is not written
    // once settled, so it may be read here.
    Protocol known = protocol_.load(std::memory_order_acquire);
    if (p == known || p == Protocol::kUnknown ||
        (known != Protocol::kHttp1 && known != Protocol::kHttp2) ||
        OriginText(url) != origin_) {
      return;
    }
  }
  {
    std::lock_guard lock(mu_);
    if (probe || protocol_ == Protocol::kHttp1 ||
        protocol_ == Protocol::kHttp2) {
      protocol_ = p;
    }
  }
  if (probe) probed_.notify_all();
}

Result<HttpResponse> CurlTransport::Send(const HttpRequest& r) {
  auto fail = [&r](const std::string& cause,
                   ErrorKind kind = ErrorKind::kTransport) {
    return Fail(r.method + " " + QuoteUrl(r.url) + ": " + cause, kind);
  };
  if (driver_ == nullptr) return fail("out of memory");
  const Route how = route(r.url, r.timeout);
  const bool probe = how == Route::kProbe;
  // Busy is a hint here; RunIfIdle decides. A thread that has found the
  // driver busy once keeps to its own handle and connection: taking the
  // driver whenever it happens to be idle put the thread on the driver's
  // connections and handles, cold in its caches, and measured slower.
  const bool own =
      how == Route::kHttp1 && (own_.LentToThisThread() || driver_->busy());
  // Known to speak HTTP/2 (settled, so origin_ may be read without the lock).
  const bool h2 =
      protocol_.load(std::memory_order_acquire) == Protocol::kHttp2 &&
      OriginText(r.url) == origin_;
  Lent lent(own ? own_ : shared_);
  Result<void> ready =
      lent ? lent->exchange->Prepare(r, h2) : Fail("out of memory");
  std::optional<CURLcode> rc;
  if (ready && own) {
    rc = curl_easy_perform(lent->exchange->easy());
  } else if (ready && how == Route::kHttp1) {
    rc = driver_->RunIfIdle(lent->exchange->easy(), lent->slot);
    if (!rc) {
      lent.from(own_);
      ready = lent ? lent->exchange->Prepare(r, h2) : Fail("out of memory");
      if (ready) rc = curl_easy_perform(lent->exchange->easy());
    }
  }
  if (!ready) {
    if (probe) learn(r.url, nullptr, false, true);
    return fail(ready.error().text(), ready.error().kind());
  }
  CurlExchange* ex = lent->exchange.get();
  if (!rc) {
    rc = driver_->Run(ex->easy(), lent->slot);
    learn(r.url, ex->easy(), *rc == CURLE_OK, probe);
  }
  Result<HttpResponse> a = ex->Finish(*rc);
  if (r.trace) r.trace(ex->Trace(r));
  if (!a) return fail(a.error().text());
  return a;
}

std::string userAgent() {
  return std::string("ravlo/") + kVersion + " libcurl/" +
         curl_version_info(CURLVERSION_NOW)->version;
}

}  // namespace

std::unique_ptr<Transport> NewCurlTransport(const CurlLimits& limits) {
  CurlGlobalInit();
  ExchangeSettings s;
  s.userAgent = userAgent();
  s.proxy = FirstEnv({"HTTPS_PROXY", "https_proxy"});
  s.noProxy = NoProxy::Parse(FirstEnv({"NO_PROXY", "no_proxy"}));
  s.trust = &SharedTrustStore(TrustSources::FromEnvironment());
  s.limits = limits;
  return FollowingRedirects(
      std::make_unique<CurlTransport>(std::move(s), MultiDriver::New()));
}

std::unique_ptr<Transport> NewCurlTransport() {
  return NewCurlTransport(CurlLimits{});
}

}  // namespace ravlo::internal
