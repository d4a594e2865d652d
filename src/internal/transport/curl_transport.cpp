// The default transport: libcurl's easy interface, one pooled handle per
// request in flight, redirects followed by the policy layered over it.
#include "internal/transport/curl_transport.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal/env.hpp"
#include "internal/transport/curl_exchange.hpp"
#include "internal/transport/curl_handles.hpp"
#include "internal/transport/redirect_policy.hpp"
#include "internal/transport/trust_store.hpp"
#include "internal/transport/url.hpp"
#include "ravlo/version.hpp"

namespace ravlo::internal {
namespace {

// Sends each request as one exchange; a redirect is an answer like any other.
class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(ExchangeSettings s) : settings_(std::move(s)) {}

  Result<HttpResponse> Send(const HttpRequest& r) override;

 private:
  // A handle taken from the pool for one Send, and given back after.
  class Lease {
   public:
    explicit Lease(CurlTransport& t) : t_(t) {
      std::lock_guard lock(t_.mu_);
      if (!t_.idle_.empty()) {
        h_ = std::move(t_.idle_.back());
        t_.idle_.pop_back();
      }
    }
    ~Lease() {
      if (!h_) return;
      std::lock_guard lock(t_.mu_);
      t_.idle_.push_back(std::move(h_));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CurlExchange* get() {
      if (!h_) {
        h_ = CurlExchange::New(t_.settings_);
        if (h_ && t_.share_.get() != nullptr) {
          curl_easy_setopt(h_->easy(), CURLOPT_SHARE, t_.share_.get());
        }
      }
      return h_.get();
    }

   private:
    CurlTransport& t_;
    std::unique_ptr<CurlExchange> h_;
  };

  ExchangeSettings settings_;
  CurlShare share_;  // outlives the handles
  std::mutex mu_;
  std::vector<std::unique_ptr<CurlExchange>> idle_;
};

Result<HttpResponse> CurlTransport::Send(const HttpRequest& r) {
  auto fail = [&r](const std::string& cause,
                   ErrorKind kind = ErrorKind::kTransport) {
    return Fail(r.method + " " + QuoteUrl(r.url) + ": " + cause, kind);
  };
  Lease lease(*this);
  CurlExchange* ex = lease.get();
  if (ex == nullptr) return fail("out of memory");
  if (Result<void> ready = ex->Prepare(r); !ready) {
    return fail(ready.error().text(), ready.error().kind());
  }
  Result<HttpResponse> a = ex->Finish(curl_easy_perform(ex->easy()));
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
  return FollowingRedirects(std::make_unique<CurlTransport>(std::move(s)));
}

std::unique_ptr<Transport> NewCurlTransport() {
  return NewCurlTransport(CurlLimits{});
}

}  // namespace ravlo::internal
