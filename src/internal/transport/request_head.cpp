#include "internal/transport/request_head.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string_view>
#include <utility>

#include "shared/ascii.hpp"

namespace ravlo::internal {
namespace {

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

Result<void> checkHeader(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return isTokenChar(static_cast<unsigned char>(c));
      })) {
    return Fail("invalid header field name", ErrorKind::kInvalid);
  }
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return Fail(
          "invalid header field value for \"" + std::string(name) + "\"",
          ErrorKind::kInvalid);
    }
  }
  return {};
}

// libcurl 7.88 builds a request's head in one buffer of at most 1 MiB
// (bodies under 64 KiB go into it too) and reports a longer one as "out of
// memory".
constexpr std::size_t kMaxRequestHead = std::size_t{1} << 20;
constexpr std::size_t kBodyInHead = std::size_t{64} << 10;

// What the head of `r` takes at most: curl adds the request line's version,
// Host (shorter than the URL), User-Agent, Content-Length and separators.
std::size_t headBytes(const HttpRequest& r, const std::string& userAgent) {
  std::size_t n = r.method.size() + r.origin.size() + r.target.size() +
                  userAgent.size() + 256;
  for (const auto& [name, value] : r.headers) {
    n += name.size() + value.size() + 4;
  }
  if (r.body && r.body->size() < kBodyInHead) n += r.body->size();
  return n;
}

// A head that one write to the socket may not take whole. libcurl 7.88
// sends what its first write takes and leaves the rest of the head to the
// body's upload, which stops once the body's announced length has gone
// out: for a request of no body (a GET, a PUT of zero bytes) after one more
// write of at most 64 KiB. The rest of the head is never sent, and client
// and server wait for each other forever. An upload of unknown length ends
// only when the read callback has nothing more, after the whole head; so
// such a request goes out as one, with "Transfer-Encoding:" removing the
// chunking that would come with it and its own "Content-Length: 0" where
// one belongs. Smaller heads keep the plain way, and so does HTTP/2, whose
// framing has no such fault and would carry the upload as a body (a
// front end turns it into a chunked one): once an origin is known to speak
// it, only its first requests can still go the other way.
constexpr std::size_t kOneWriteHead = std::size_t{16} << 10;

}  // namespace

Result<void> CheckHeaders(const HttpRequest& r) {
  for (const auto& [name, value] : r.headers) {
    if (Result<void> ok = checkHeader(name, value); !ok) return ok;
  }
  return {};
}

Result<RequestHead> BuildRequestHead(const HttpRequest& r,
                                     const std::string& userAgent,
                                     bool overHttp2) {
  const std::size_t head = headBytes(r, userAgent);
  if (head > kMaxRequestHead) {
    return Fail("the request head is larger than the HTTP client's limit of " +
                    std::to_string(kMaxRequestHead) + " bytes",
                ErrorKind::kInvalid);
  }
  RequestHead h;
  h.openEndedUpload = !r.body && !overHttp2 && head > kOneWriteHead;
  h.headers = std::make_unique<CurlSlist>();
  CurlSlist& list = *h.headers;
  bool hasAccept = false;
  bool hasContentType = false;
  // Our own Accept-Encoding, decoded by BodyReader: libcurl's decoder
  // accepts a truncated gzip stream.
  bool ok = list.Add("Accept-Encoding: gzip");
  for (const auto& [name, value] : r.headers) {
    hasAccept = hasAccept || EqualsIgnoringCase(name, "Accept");
    hasContentType = hasContentType || EqualsIgnoringCase(name, "Content-Type");
    // "Name;" is libcurl's way to send a header with an empty value.
    ok = ok && list.Add(value.empty() ? name + ";" : name + ": " + value);
  }
  ok = ok && list.Add("Expect:");
  if (!hasAccept) ok = ok && list.Add("Accept:");
  if (r.body && !hasContentType) ok = ok && list.Add("Content-Type:");
  if (h.openEndedUpload) {
    ok = ok && list.Add("Transfer-Encoding:");
    if (r.method != "GET") ok = ok && list.Add("Content-Length: 0");
  }
  if (!ok) return Fail("out of memory");
  return h;
}

// A bodiless head small enough for one write is built the same whatever
// the method, target and protocol.
bool RequestHeads::serves(const HttpRequest& r) const {
  return reusable_ && !r.body && r.headers == headers_;
}

Result<void> RequestHeads::Check(const HttpRequest& r) const {
  if (serves(r)) return {};
  return CheckHeaders(r);
}

Result<const RequestHead*> RequestHeads::Build(const HttpRequest& r,
                                               const std::string& userAgent,
                                               bool overHttp2) {
  if (serves(r) && headBytes(r, userAgent) <= kOneWriteHead) return &head_;
  Result<RequestHead> h = BuildRequestHead(r, userAgent, overHttp2);
  if (!h) return std::unexpected(h.error());
  reusable_ = false;
  head_ = std::move(*h);
  if (!r.body && !head_.openEndedUpload &&
      headBytes(r, userAgent) <= kOneWriteHead) {
    headers_ = r.headers;
    reusable_ = true;
  }
  return &head_;
}

}  // namespace ravlo::internal
