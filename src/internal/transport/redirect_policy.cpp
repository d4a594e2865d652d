#include "internal/transport/redirect_policy.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "internal/transport/redirects.hpp"
#include "internal/transport/url.hpp"

namespace ravlo::internal {
namespace {

class RedirectPolicy final : public Transport {
 public:
  explicit RedirectPolicy(std::unique_ptr<Transport> hops)
      : hops_(std::move(hops)) {}

  Result<HttpResponse> Send(const HttpRequest& r) override;
  const ExchangeSettings* CurlSettings() const override {
    return hops_->CurlSettings();
  }

 private:
  std::unique_ptr<Transport> hops_;
};

Result<HttpResponse> RedirectPolicy::Send(const HttpRequest& r) {
  // The time limit holds for the request as a whole, every hop included.
  const auto deadline = std::chrono::steady_clock::now() + r.timeout;
  Result<HttpResponse> a = hops_->Send(r);
  if (!a || !IsFollowedRedirect(a->status) || a->location.empty()) return a;

  Result<Url> url = Url::Parse(r.url);
  if (!url) {
    return Fail(r.method + " " + QuoteUrl(r.url) +
                    ": invalid URL: " + url.error().text(),
                ErrorKind::kInvalid);
  }
  const Origin origin = url->origin();
  HttpRequest hop = r;
  for (int followed = 0;; ++followed) {
    auto fail = [&hop](const std::string& cause) {
      return Fail(hop.method + " " + QuoteUrl(hop.url) + ": " + cause,
                  ErrorKind::kTransport);
    };
    if (followed == kMaxRedirects) {
      return fail("stopped after " + std::to_string(kMaxRedirects) +
                  " redirects");
    }
    Result<Url> next = url->Resolve(a->location);
    if (!next) {
      return fail("redirect to " + QuoteUrl(a->location) +
                  ": invalid URL: " + next.error().text());
    }
    if (next->scheme() != "https") {
      return fail("redirect to " + QuoteUrl(next->display()) +
                  " refused: only https URLs are allowed");
    }
    const bool authorized = AuthorizationMayTravel(origin, next->origin());
    // A body kept by a 307 or 308 (a key, a record) goes no further than
    // the credentials would.
    if (hop.body && !ChangesToGet(a->status) && !authorized) {
      return fail("redirect to " + QuoteUrl(next->display()) +
                  " refused: a request with a body follows a 307 or 308 "
                  "only to the same host and port, or a subdomain of the "
                  "host on that port");
    }
    ApplyRedirectStatus(a->status, hop);
    // Once dropped, it stays dropped, even on a way back to the origin.
    if (!authorized) EraseHeader(hop, "Authorization");
    // User info never reaches the wire, so the redacted form serves as the
    // hop's URL and is what its errors show.
    hop.url = next->display();
    url = std::move(next);
    if (r.timeout.count() > 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail(TimedOut(r.timeout));
      hop.timeout = left;
    }
    a = hops_->Send(hop);
    // The hop was given what was left; its error names the whole limit.
    if (!a && r.timeout.count() > 0 &&
        std::chrono::steady_clock::now() >= deadline) {
      return fail(TimedOut(r.timeout));
    }
    if (!a || !IsFollowedRedirect(a->status) || a->location.empty()) return a;
  }
}

}  // namespace

std::unique_ptr<Transport> FollowingRedirects(std::unique_ptr<Transport> hops) {
  return std::make_unique<RedirectPolicy>(std::move(hops));
}

}  // namespace ravlo::internal
