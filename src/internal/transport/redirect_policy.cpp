#include "internal/transport/redirect_policy.hpp"

#include <string>
#include <utility>

#include "internal/transport/redirects.hpp"

namespace ravlo::internal {
namespace {

class RedirectPolicy final : public Transport {
 public:
  explicit RedirectPolicy(std::unique_ptr<Transport> hops)
      : hops_(std::move(hops)) {}

  Result<HttpResponse> Send(const HttpRequest& r) override {
    RedirectFollower follow(r);
    Result<HttpResponse> a = hops_->Send(r);
    while (const HttpRequest* hop = follow.Next(a)) a = hops_->Send(*hop);
    return a;
  }
  const ExchangeSettings* CurlSettings() const override {
    return hops_->CurlSettings();
  }

 private:
  std::unique_ptr<Transport> hops_;
};

bool isRedirect(const Result<HttpResponse>& a) {
  return a && IsFollowedRedirect(a->status) && !a->location.empty();
}

}  // namespace

RedirectFollower::RedirectFollower(const HttpRequest& r)
    // The time limit holds for the request as a whole, every hop included.
    : r_(r), deadline_(std::chrono::steady_clock::now() + r.timeout) {}

const HttpRequest* RedirectFollower::Next(Result<HttpResponse>& a) {
  // The hop last given, which errors name.
  auto fail = [this, &a](const std::string& cause) -> const HttpRequest* {
    const HttpRequest& at = hop_ ? *hop_ : r_;
    a = Fail(at.method + " " + QuoteUrl(at.url()) + ": " + cause,
             ErrorKind::kTransport);
    return nullptr;
  };
  // The hop was given what was left; its error names the whole limit.
  if (!a && hop_ && r_.timeout.count() > 0 &&
      std::chrono::steady_clock::now() >= deadline_) {
    return fail(TimedOut(r_.timeout));
  }
  if (!isRedirect(a) || r_.redirects == Redirects::kNone) return nullptr;
  if (!url_) {
    Result<Url> url = Url::Parse(r_.url());
    if (!url) {
      a = Fail(r_.method + " " + QuoteUrl(r_.url()) +
                   ": invalid URL: " + url.error().text(),
               ErrorKind::kInvalid);
      return nullptr;
    }
    origin_ = url->origin();
    url_ = std::move(*url);
  }
  if (followed_ == kMaxRedirects) {
    return fail("stopped after " + std::to_string(kMaxRedirects) +
                " redirects");
  }
  Result<Url> next = url_->Resolve(a->location);
  if (!next) {
    return fail("redirect to " + QuoteUrl(a->location) +
                ": invalid URL: " + next.error().text());
  }
  if (next->scheme() != "https") {
    return fail("redirect to " + QuoteUrl(next->display()) +
                " refused: only https URLs are allowed");
  }
  // The scheme is https on both sides by now.
  if (r_.redirects == Redirects::kSameOrigin && next->origin() != *origin_) {
    return fail("redirect to " + QuoteUrl(next->display()) +
                " refused: this request follows redirects only within its "
                "origin (the same scheme, host and port)");
  }
  const bool authorized = AuthorizationMayTravel(*origin_, next->origin());
  // A body kept by a 307 or 308 (a key, a record) goes no further than the
  // credentials would.
  if ((hop_ ? *hop_ : r_).body && !ChangesToGet(a->status) && !authorized) {
    return fail("redirect to " + QuoteUrl(next->display()) +
                " refused: a request with a body follows a 307 or 308 only "
                "to the same host and port, or a subdomain of the host on "
                "that port");
  }
  if (!hop_) hop_ = r_;
  ApplyRedirectStatus(a->status, *hop_);
  // Once dropped, it stays dropped, even on a way back to the origin.
  if (!authorized) EraseHeader(*hop_, "Authorization");
  // User info never reaches the wire, so the redacted form serves as the
  // hop's URL and is what its errors show.
  SetUrl(*hop_, next->display());
  url_ = std::move(*next);
  ++followed_;
  if (r_.timeout.count() > 0) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(TimedOut(r_.timeout));
    hop_->timeout = left;
  }
  return &*hop_;
}

std::unique_ptr<Transport> FollowingRedirects(std::unique_ptr<Transport> hops) {
  return std::make_unique<RedirectPolicy>(std::move(hops));
}

}  // namespace ravlo::internal
