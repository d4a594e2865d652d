/*
 * Parses and compares URLs on libcurl's URL API, and hides user info in text meant to be shown.
 * Url owns one CURLU handle: Parse fills a fresh one, while Resolve and NewWireHandle work on
 * duplicates, so the original is unchanged. The text helpers split or redact strings without
 * parsing, so they also take malformed URLs. Url::origin normalizes what it returns, which lets
 * AuthorizationMayTravel compare hosts and ports by plain equality.
 */
#include "internal/transport/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "internal/transport/transport.hpp"
#include "shared/ascii.hpp"

namespace ravlo::internal {
namespace {

// curl_url_get into a std::string; empty when the part is absent.
std::string part(const CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(const_cast<CURLU*>(h), part, &out, flags) != CURLUE_OK) {
    return {};
  }
  std::string s(out);
  curl_free(out);
  return s;
}

bool isIpLiteral(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return c == '.' || std::isdigit(static_cast<unsigned char>(c));
  });
}

// Takes ownership of h: a failure frees it, and success hands the same handle back. If h already
// holds a URL, libcurl resolves a relative text against it.
Result<CURLU*> setUrl(CURLU* h, std::string_view text, unsigned flags) {
  // curl_url_set reads a C string: an embedded NUL would cut the URL short.
  if (text.find('\0') != std::string_view::npos) {
    curl_url_cleanup(h);
    return Fail("Malformed input to a URL function");
  }
  // Schemes libcurl does not support are accepted too, so success says nothing about the scheme.
  CURLUcode rc = curl_url_set(h, CURLUPART_URL, std::string(text).c_str(),
                              flags | CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(h);
    return Fail(curl_url_strerror(rc));
  }
  return h;
}

}  // namespace

std::string RedactUrl(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out += "xxxxx";
  out += url.substr(start + at);
  return out;
}

std::string QuoteUrl(std::string_view url) {
  std::string shown = RedactUrl(url);
  if (shown.size() <= kQuotedUrlBytes) return shown;
  std::size_t keep = kQuotedUrlBytes;
  // Not inside a UTF-8 sequence: back to the start of the character.
  while (keep > 0 && (static_cast<unsigned char>(shown[keep]) & 0xc0) == 0x80) {
    --keep;
  }
  const std::size_t left = shown.size() - keep;
  shown.resize(keep);
  return shown + "... (" + std::to_string(left) + " more bytes)";
}

std::string RedactUrlsIn(std::string_view text) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t sep = text.find("://"); sep != std::string_view::npos;
       sep = text.find("://", sep + 3)) {
    std::size_t start = sep;
    // Walks back over the scheme, but not past done, so text already copied is not copied twice.
    while (start > done &&
           (std::isalnum(static_cast<unsigned char>(text[start - 1])) ||
            text[start - 1] == '+' || text[start - 1] == '-' ||
            text[start - 1] == '.')) {
      --start;
    }
    // The authority ends where a path, query, fragment, quote or space
    // begins.
    std::size_t end = text.find_first_of("/?#'\" \t\r\n", sep + 3);
    if (end == std::string_view::npos) end = text.size();
    out += text.substr(done, start - done);
    out += RedactUrl(text.substr(start, end - start));
    done = end;
    // The loop adds 3, so the next search begins at end, past the authority just redacted.
    if (end > sep + 3) sep = end - 3;
  }
  out += text.substr(done);
  return out;
}

std::size_t PathStart(std::string_view url) {
  const std::size_t at = url.find("://");
  if (at == std::string_view::npos) return std::string_view::npos;
  return std::min(url.size(), url.find_first_of("/?#", at + 3));
}

std::string_view OriginText(std::string_view url) {
  return url.substr(0, PathStart(url));
}

void SetUrl(HttpRequest& r, std::string_view url) {
  const std::string_view origin = OriginText(url);
  r.origin = std::string(origin);
  r.target = std::string(url.substr(origin.size()));
}

std::optional<std::string_view> SubdomainLabels(std::string_view host,
                                                std::string_view domain) {
  // The dot must sit right before the domain: "api.example.com" under "example.com" gives "api",
  // while "badexample.com" gives nothing.
  if (host.size() <= domain.size() || !host.ends_with(domain) ||
      host[host.size() - domain.size() - 1] != '.') {
    return std::nullopt;
  }
  return host.substr(0, host.size() - domain.size() - 1);
}

bool AuthorizationMayTravel(const Origin& from, const Origin& to) {
  if (from.port != to.port) return false;
  if (from.host == to.host) return true;
  // Suffix matching means nothing for addresses: "1.10.0.0.1" ends in ".10.0.0.1" without being
  // below it.
  if (isIpLiteral(from.host)) return false;
  // A name with an empty first label is no host the token was meant for.
  const auto labels = SubdomainLabels(to.host, from.host);
  return labels && !labels->empty();
}

Result<Url> Url::Parse(std::string_view text) {
  CURLU* h = curl_url();
  if (h == nullptr) return Fail("out of memory");
  // Dot segments stay as written here; Resolve passes no such flag, so libcurl removes them there.
  Result<CURLU*> r = setUrl(h, text, CURLU_PATH_AS_IS);
  if (!r) return std::unexpected(r.error());
  return Url(*r);
}

// The moved-from object is left with null, which curl_url_cleanup accepts.
Url::Url(Url&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}

Url& Url::operator=(Url&& other) noexcept {
  // The old handle passes to other, whose destructor frees it.
  std::swap(h_, other.h_);
  return *this;
}

Url::~Url() { curl_url_cleanup(h_); }

Result<Url> Url::Resolve(std::string_view location) const {
  CURLU* h = curl_url_dup(h_);
  if (h == nullptr) return Fail("out of memory");
  Result<CURLU*> r = setUrl(h, location, 0);
  if (!r) return std::unexpected(r.error());
  return Url(*r);
}

std::string Url::scheme() const {
  return AsciiLowered(part(h_, CURLUPART_SCHEME));
}

Origin Url::origin() const {
  return Origin{AsciiLowered(part(h_, CURLUPART_HOST)),
                part(h_, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

std::string Url::display() const { return RedactUrl(part(h_, CURLUPART_URL)); }

// The caller owns the result, which is null when the handle cannot be duplicated. Clearing user,
// password and options keeps libcurl from taking credentials out of the URL.
CURLU* Url::NewWireHandle() const {
  CURLU* h = curl_url_dup(h_);
  if (h != nullptr) {
    curl_url_set(h, CURLUPART_USER, nullptr, 0);
    curl_url_set(h, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(h, CURLUPART_OPTIONS, nullptr, 0);
  }
  return h;
}

}  // namespace ravlo::internal
