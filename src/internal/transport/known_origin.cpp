#include "internal/transport/known_origin.hpp"

#include <string>

#include "internal/transport/url.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

const KnownOrigin::Facts* KnownOrigin::Match(std::string_view origin,
                                             std::string_view rest) const {
  const Facts* f = known_.load(std::memory_order_acquire);
  if (f == nullptr || origin != f->text) return nullptr;
  if (!rest.empty() && rest[0] != '/' && rest[0] != '?') return nullptr;
  // What curl's parser would refuse or change, and a fragment, take the
  // full parse with its own error texts.
  for (unsigned char c : rest) {
    if (c <= 0x20 || c >= 0x7f || c == '#' || c == '\\') return nullptr;
  }
  return f;
}

void KnownOrigin::Learn(std::string_view origin, bool direct) {
  if (known_.load(std::memory_order_relaxed) != nullptr) return;
  std::lock_guard lock(mu_);
  if (facts_) return;
  Result<Url> url = Url::Parse(origin);
  if (!url) return;
  auto f = std::make_unique<Facts>();
  f->text = std::string(origin);
  f->direct = direct;
  facts_ = std::move(f);
  known_.store(facts_.get(), std::memory_order_release);
}

// The whole URL is set at once: libcurl 7.88 writes the percent-escapes of
// a path or query set on its own in lower case ("%2f"), which a server that
// matches paths byte for byte takes for another path. The origin's text has
// no user info, so the handle is already fit for the wire.
CURLU* KnownOrigin::Facts::At(std::string_view rest) const {
  CURLU* h = curl_url();
  if (h == nullptr) return nullptr;
  std::string url = text;
  url += rest.empty() ? std::string_view("/") : rest;
  if (curl_url_set(h, CURLUPART_URL, url.c_str(),
                   CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    curl_url_cleanup(h);
    return nullptr;
  }
  return h;
}

}  // namespace ravlo::internal
