// The default transport: one pooled easy handle per request in flight, all
// on one multi handle that the calling threads drive; redirects followed by
// the policy layered over it.
#include "internal/transport/curl_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/env.hpp"
#include "internal/transport/curl_exchange.hpp"
#include "internal/transport/curl_handles.hpp"
#include "internal/transport/multi_driver.hpp"
#include "internal/transport/redirect_policy.hpp"
#include "internal/transport/trust_store.hpp"
#include "internal/transport/url.hpp"
#include "ravlo/version.hpp"

namespace ravlo::internal {
namespace {

// The origin part of an absolute URL, as written: scheme and authority.
std::string_view originText(std::string_view url) {
  std::size_t at = url.find("://");
  if (at == std::string_view::npos) return url;
  return url.substr(0, url.find_first_of("/?#", at + 3));
}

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
  struct Pooled {
    std::unique_ptr<CurlExchange> exchange;
    MultiDriver::Slot slot;
    std::thread::id user;  // the thread that had it last
  };
  using Pool = std::vector<std::unique_ptr<Pooled>>;

  // A handle taken from a pool for one Send, and given back after. From the
  // pool of threads' own handles, the one this thread had last.
  class Lease {
   public:
    Lease(CurlTransport& t, Pool& pool, bool own) : t_(t), pool_(pool) {
      std::lock_guard lock(t_.mu_);
      if (pool_.empty()) return;
      auto it = pool_.end() - 1;
      if (own) {
        auto mine = std::find_if(pool_.begin(), pool_.end(), [](const auto& p) {
          return p->user == std::this_thread::get_id();
        });
        if (mine != pool_.end()) it = mine;
      }
      h_ = std::move(*it);
      pool_.erase(it);
    }
    ~Lease() {
      if (!h_) return;
      h_->user = std::this_thread::get_id();
      std::lock_guard lock(t_.mu_);
      pool_.push_back(std::move(h_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    Pooled* get() {
      if (!h_) {
        auto ex = CurlExchange::New(t_.settings_);
        if (!ex) return nullptr;
        h_ = std::make_unique<Pooled>();
        h_->exchange = std::move(ex);
      }
      return h_.get();
    }

   private:
    CurlTransport& t_;
    Pool& pool_;
    std::unique_ptr<Pooled> h_;
  };

  enum class Route { kDriver, kProbe, kHttp1 };
  enum class Protocol { kUnknown, kProbing, kHttp1, kHttp2 };
  Route route(std::string_view url, std::chrono::milliseconds timeout);
  void learn(std::string_view url, CURL* easy, bool ok, bool probe);

  ExchangeSettings settings_;
  std::mutex mu_;  // guards the pools and what is known of the origin
  std::condition_variable probed_;
  // The origin whose protocol is tracked: the first that answered.
  std::string origin_;
  Protocol protocol_ = Protocol::kUnknown;
  // Never shrink: a TLS connection made by a handle keeps a pointer to its
  // handshake clock, and in the multi handle's cache the connection
  // outlives the transfer.
  Pool shared_;  // for the driver
  Pool own_;     // each run by its thread, with connections of its own
  std::unique_ptr<MultiDriver> driver_;  // goes before the handles
};

CurlTransport::Route CurlTransport::route(std::string_view url,
                                          std::chrono::milliseconds timeout) {
  std::string_view origin = originText(url);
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
  {
    std::lock_guard lock(mu_);
    if (probe) {
      protocol_ = p;
    } else if (p != Protocol::kUnknown && originText(url) == origin_ &&
               protocol_ != Protocol::kProbing) {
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
  std::optional<Lease> lease;
  lease.emplace(*this, shared_, false);
  Pooled* p = lease->get();
  Result<void> ready =
      p != nullptr ? p->exchange->Prepare(r) : Fail("out of memory");
  std::optional<CURLcode> rc;
  if (ready && how == Route::kHttp1) {
    rc = driver_->RunIfIdle(p->exchange->easy(), p->slot);
    if (!rc) {
      lease.emplace(*this, own_, true);
      p = lease->get();
      ready = p != nullptr ? p->exchange->Prepare(r) : Fail("out of memory");
      if (ready) rc = curl_easy_perform(p->exchange->easy());
    }
  }
  if (!ready) {
    if (probe) learn(r.url, nullptr, false, true);
    return fail(ready.error().text(), ready.error().kind());
  }
  CurlExchange* ex = p->exchange.get();
  if (!rc) {
    rc = driver_->Run(ex->easy(), p->slot);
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
