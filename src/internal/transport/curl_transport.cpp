// The default transport for blocking calls: each calling thread runs an easy
// handle of its own, which keeps its connections, so a thread alone makes
// one connection and one TLS handshake however many calls it makes. The
// handles of a transport share their DNS cache and TLS sessions, nothing
// else: no request waits on another thread's. Redirects are followed by the
// policy layered over it.
#include "internal/transport/curl_transport.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>

#include "internal/env.hpp"
#include "internal/transport/curl_exchange.hpp"
#include "internal/transport/curl_handles.hpp"
#include "internal/transport/handle_pool.hpp"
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
  const ExchangeSettings* CurlSettings() const override { return &settings_; }

 private:
  ExchangeSettings settings_;
  HandlePool handles_{settings_};  // goes before the settings it uses
};

Result<HttpResponse> CurlTransport::Send(const HttpRequest& r) {
  Lent lent(handles_);
  if (!lent) {
    return Fail(r.method + " " + QuoteUrl(r.url()) + ": out of memory",
                ErrorKind::kTransport);
  }
  CurlExchange& ex = *lent->exchange;
  if (Result<void> ready = ex.Begin(r); !ready) {
    return std::unexpected(ready.error());
  }
  return ex.End(r, curl_easy_perform(ex.easy()));
}

std::string userAgent() {
  return std::string("ravlo/") + kVersion + " libcurl/" +
         curl_version_info(CURLVERSION_NOW)->version;
}

}  // namespace

std::unique_ptr<Transport> NewCurlTransport(const CurlLimits& limits) {
  return NewCurlTransport(limits, TransportSources{});
}

std::unique_ptr<Transport> NewCurlTransport(const CurlLimits& limits,
                                            const TransportSources& sources) {
  CurlGlobalInit();
  ExchangeSettings s;
  s.userAgent = userAgent();
  s.proxy = sources.proxy.empty() ? FirstEnv({"HTTPS_PROXY", "https_proxy"})
                                  : sources.proxy;
  s.noProxy = NoProxy::Parse(FirstEnv({"NO_PROXY", "no_proxy"}));
  s.trust = &SharedTrustStore(
      sources.trustFile.empty()
          ? TrustSources::FromEnvironment()
          : TrustSources{.file = sources.trustFile, .dir = ""});
  s.limits = limits;
  s.budget = std::make_unique<AnswerBudget>(limits.answerBudget);
  return FollowingRedirects(std::make_unique<CurlTransport>(std::move(s)));
}

std::unique_ptr<Transport> NewCurlTransport() {
  return NewCurlTransport(CurlLimits{});
}

}  // namespace ravlo::internal
