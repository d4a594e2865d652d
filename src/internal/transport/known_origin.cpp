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
  f->base.reset(url->NewWireHandle());
  if (!f->base) return;
  facts_ = std::move(f);
  known_.store(facts_.get(), std::memory_order_release);
}

CURLU* KnownOrigin::Facts::At(std::string_view rest) const {
  CURLU* h = curl_url_dup(base.get());
  if (h == nullptr) return nullptr;
  std::size_t q = rest.find('?');
  std::string path(rest.substr(0, q));
  if (path.empty()) path = "/";
  bool ok = curl_url_set(h, CURLUPART_PATH, path.c_str(), 0) == CURLUE_OK;
  if (ok && q != std::string_view::npos) {
    ok = curl_url_set(h, CURLUPART_QUERY,
                      std::string(rest.substr(q + 1)).c_str(), 0) == CURLUE_OK;
  }
  if (!ok) {
    curl_url_cleanup(h);
    return nullptr;
  }
  return h;
}

}  // namespace ravlo::internal
