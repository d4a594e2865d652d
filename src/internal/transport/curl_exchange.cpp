#include "internal/transport/curl_exchange.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>
#include <utility>

#include "internal/text/ascii.hpp"
#include "internal/transport/redirects.hpp"

namespace ravlo::internal {
namespace {

using Clock = std::chrono::steady_clock;

bool isTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header that would break the request framing is refused; its value is
// never quoted, since it may be a credential.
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
  std::size_t n = r.method.size() + r.url.size() + userAgent.size() + 256;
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
// it, only its first request can still go the other way.
constexpr std::size_t kOneWriteHead = std::size_t{16} << 10;

// A request without a body still gets a read callback: without one libcurl
// would read the upload from standard input, where the operator answers.
size_t onRead(char*, size_t, size_t, void*) { return 0; }

bool isTlsFailure(CURLcode rc) {
  switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

// The same for every request.
constexpr std::pair<CURLoption, long> kFixedOptions[] = {
    {CURLOPT_FOLLOWLOCATION, 0L},  // our loop follows redirects
    {CURLOPT_PATH_AS_IS, 1L},
    {CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS},
    {CURLOPT_HTTP_CONTENT_DECODING, 0L},  // BodyReader decodes
    {CURLOPT_NOSIGNAL, 1L},
    {CURLOPT_TCP_KEEPALIVE, 1L},
    {CURLOPT_TCP_KEEPIDLE, 30L},
    {CURLOPT_TCP_KEEPINTVL, 30L},
    // Wait for a connection being made that may carry this as a stream.
    {CURLOPT_PIPEWAIT, 1L},
    {CURLOPT_MAXAGE_CONN, 90L},
    {CURLOPT_NOPROGRESS, 0L},
    {CURLOPT_HTTPPROXYTUNNEL, 1L},
    {CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L},
    {CURLOPT_SSL_VERIFYPEER, 1L},
    {CURLOPT_SSL_VERIFYHOST, 2L},
    {CURLOPT_PROXY_SSL_VERIFYPEER, 1L},
    {CURLOPT_PROXY_SSL_VERIFYHOST, 2L},
};

}  // namespace

const KnownOrigin::Facts* KnownOrigin::Match(std::string_view url) const {
  const Facts* f = known_.load(std::memory_order_acquire);
  if (f == nullptr || !url.starts_with(f->text)) return nullptr;
  std::string_view rest = url.substr(f->text.size());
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

CurlExchange::CurlExchange(const ExchangeSettings& settings)
    : settings_(settings) {}

std::unique_ptr<CurlExchange> CurlExchange::New(
    const ExchangeSettings& settings) {
  std::unique_ptr<CurlExchange> ex(new CurlExchange(settings));
  ex->handle_.easy = curl_easy_init();
  if (ex->handle_.easy == nullptr) return nullptr;
  ex->setSharedOptions();
  return ex;
}

CurlExchange::~CurlExchange() = default;

size_t CurlExchange::onHeader(char* data, size_t size, size_t n, void* user) {
  static_cast<CurlExchange*>(user)->head_.Feed(
      std::string_view(data, size * n));
  return size * n;
}

bool CurlExchange::redirecting() const {
  return IsFollowedRedirect(head_.status()) && !head_.location().empty();
}

size_t CurlExchange::onBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<CurlExchange*>(user);
  // A redirect's body and an unwanted body are still read, so the
  // connection stays usable for the next request.
  if (ex->discard_ || ex->redirecting()) return size * n;
  if (!ex->body_) {
    curl_off_t length = -1;
    std::optional<std::size_t> announced;
    if (curl_easy_getinfo(ex->handle_.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &length) == CURLE_OK &&
        length >= 0) {
      announced = static_cast<std::size_t>(length);
    }
    ex->body_.emplace(ex->head_.gzip(), ex->settings_.limits.maxBodyBytes,
                      announced);
  }
  if (Result<void> w = ex->body_->Write(std::string_view(data, size * n)); !w) {
    ex->failure_ = w.error().text();
    return 0;
  }
  return size * n;
}

int CurlExchange::onPrereq(void* user, char*, char*, int, int) {
  static_cast<CurlExchange*>(user)->connected_ = true;
  return CURL_PREREQFUNC_OK;
}

// Keeps the connect and TLS handshake limits apart, which CONNECTTIMEOUT
// alone cannot: it covers both together.
int CurlExchange::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                             curl_off_t) {
  auto* ex = static_cast<CurlExchange*>(user);
  if (ex->connected_) return 0;
  const CurlLimits& limits = ex->settings_.limits;
  Clock::time_point now = Clock::now();
  Clock::time_point tls = ex->handle_.tls.started;
  if (tls >= ex->start_) {
    if (now - tls <= limits.tlsHandshake) return 0;
    ex->failure_ = "TLS handshake timeout";
    return 1;
  }
  if (now - ex->start_ <= limits.connect) return 0;
  char text[80];
  std::snprintf(text, sizeof text, "connection timed out after %lld ms",
                static_cast<long long>(limits.connect.count()));
  ex->failure_ = text;
  return 1;
}

CURLcode CurlExchange::onSslContext(CURL*, void* sslCtx, void* user) {
  auto* ex = static_cast<CurlExchange*>(user);
  return SetUpTlsContext(sslCtx, *ex->settings_.trust, ex->handle_.tls)
             ? CURLE_OK
             : CURLE_SSL_CERTPROBLEM;
}

std::string CurlExchange::cause(CURLcode rc) const {
  if (!failure_.empty()) return failure_;
  // Only the whole transfer's limit is "Operation timed out"; the connect
  // limits that back up ours say "Connection" or "Resolving".
  if (rc == CURLE_OPERATION_TIMEDOUT && timeout_.count() > 0 &&
      std::string_view(handle_.error).starts_with("Operation timed out")) {
    return TimedOut(timeout_);
  }
  if (!handle_.tls.failure.empty()) {
    return "TLS certificate verification failed: " + handle_.tls.failure;
  }
  std::string text =
      handle_.error[0] != '\0' ? handle_.error : curl_easy_strerror(rc);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  // libcurl quotes the proxy as it was given, credentials and all.
  const std::string& proxy = settings_.proxy;
  if (!proxy.empty()) {
    for (std::size_t at = text.find(proxy); at != std::string::npos;
         at = text.find(proxy, at + 1)) {
      text.replace(at, proxy.size(), RedactUrl(proxy));
    }
  }
  text = RedactUrlsIn(text);
  if (rc == CURLE_PEER_FAILED_VERIFICATION) {
    return "TLS certificate verification failed: " + text;
  }
  if (isTlsFailure(rc)) return "TLS failure: " + text;
  return text;
}

void CurlExchange::setSharedOptions() {
  CURL* e = handle_.easy;
  for (auto [option, value] : kFixedOptions) {
    curl_easy_setopt(e, option, value);
  }
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, handle_.error);
  // Our progress callback holds the connect and TLS limits apart; curl's
  // own connect timeout only backs it up.
  curl_easy_setopt(
      e, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(
          (settings_.limits.connect + settings_.limits.tlsHandshake).count()));
  // NO_PROXY is ours to match (Prepare sets the proxy for each request).
  curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  // Trust comes from our store alone (onSslContext): libcurl's built-in
  // bundle path would be parsed in full for every new connection.
  for (CURLoption option : {CURLOPT_CAINFO, CURLOPT_CAPATH,
                            CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}) {
    curl_easy_setopt(e, option, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &onSslContext);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &onPrereq);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &onRead);
  curl_easy_setopt(e, CURLOPT_READDATA, nullptr);
  for (CURLoption option :
       {CURLOPT_SSL_CTX_DATA, CURLOPT_XFERINFODATA, CURLOPT_PREREQDATA,
        CURLOPT_HEADERDATA, CURLOPT_WRITEDATA}) {
    curl_easy_setopt(e, option, this);
  }
}

Result<void> CurlExchange::Prepare(const HttpRequest& r, bool overHttp2) {
  // These are refused before anything is sent.
  for (const auto& [name, value] : r.headers) {
    if (Result<void> ok = checkHeader(name, value); !ok) return ok;
  }
  // A request at the known origin gets a copy of its parsed origin with the
  // path and query put in, instead of a parse of the whole URL.
  const KnownOrigin::Facts* known = settings_.origin->Match(r.url);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> wire(nullptr,
                                                           &curl_url_cleanup);
  bool direct = known != nullptr && known->direct;
  if (known != nullptr) {
    wire.reset(known->At(r.url.substr(known->text.size())));
    if (!wire) return Fail("out of memory");
  } else {
    Result<Url> url = Url::Parse(r.url);
    if (!url) {
      return Fail("invalid URL: " + url.error().text(), ErrorKind::kInvalid);
    }
    // The token must never travel in the clear.
    if (url->scheme() != "https") {
      return Fail("only https URLs are allowed", ErrorKind::kInvalid);
    }
    direct = settings_.noProxy.Bypasses(url->origin());
    wire.reset(url->NewWireHandle());
    if (!wire) return Fail("out of memory");
    std::string_view origin = OriginText(r.url);
    if (origin.find('@') == std::string_view::npos) {
      settings_.origin->Learn(origin, direct);
    }
  }
  const std::size_t head = headBytes(r, settings_.userAgent);
  if (head > kMaxRequestHead) {
    return Fail("the request head is larger than the HTTP client's limit of " +
                    std::to_string(kMaxRequestHead) + " bytes",
                ErrorKind::kInvalid);
  }
  const bool openEndedUpload = !r.body && !overHttp2 && head > kOneWriteHead;

  auto headers = std::make_unique<CurlSlist>();
  bool hasAccept = false;
  bool hasContentType = false;
  // Our own Accept-Encoding, decoded by BodyReader: libcurl's decoder
  // accepts a truncated gzip stream.
  bool ok = headers->Add("Accept-Encoding: gzip");
  for (const auto& [name, value] : r.headers) {
    hasAccept = hasAccept || EqualsIgnoringCase(name, "Accept");
    hasContentType = hasContentType || EqualsIgnoringCase(name, "Content-Type");
    // "Name;" is libcurl's way to send a header with an empty value.
    ok = ok && headers->Add(value.empty() ? name + ";" : name + ": " + value);
  }
  ok = ok && headers->Add("Expect:");
  if (!hasAccept) ok = ok && headers->Add("Accept:");
  if (r.body && !hasContentType) ok = ok && headers->Add("Content-Type:");
  if (openEndedUpload) {
    ok = ok && headers->Add("Transfer-Encoding:");
    if (r.method != "GET") ok = ok && headers->Add("Content-Length: 0");
  }
  if (!ok) return Fail("out of memory");

  CURL* e = handle_.easy;
  handle_.error[0] = '\0';
  handle_.tls.failure.clear();
  discard_ = r.discardBody;
  timeout_ = r.timeout;
  start_ = Clock::now();
  connected_ = false;
  head_ = ResponseHead();
  body_.reset();
  failure_.clear();
  curl_easy_setopt(e, CURLOPT_CURLU, wire.get());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers->get());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
  // Always set, so libcurl's own reading of all_proxy and friends never
  // applies; NO_PROXY is matched here, by the request's host and port.
  curl_easy_setopt(e, CURLOPT_PROXY, direct ? "" : settings_.proxy.c_str());
  wire_ = std::move(wire);
  headers_ = std::move(headers);

  // The method options replace one another (NOBODY, the one that would
  // outlast them, is never set).
  if (r.body) {
    // POSTFIELDS with the verb set: libcurl sends the exact Content-Length.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(r.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST,
                     r.method != "POST" ? r.method.c_str() : nullptr);
  } else if (openEndedUpload) {
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t{-1});
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    // An upload of zero bytes: "Content-Length: 0", no Content-Type, no
    // Expect.
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  return {};
}

Result<HttpResponse> CurlExchange::Finish(CURLcode rc) {
  if (rc != CURLE_OK) return Fail(cause(rc));
  if (!head_.complete()) {
    return Fail("the connection closed inside the response head");
  }
  HttpResponse a;
  if (body_) {
    Result<std::string> body = body_->Finish();
    if (!body) return std::unexpected(body.error());
    a.body = std::move(*body);
  }
  a.status = head_.status();
  a.statusText = head_.statusText();
  a.location = head_.location();
  return a;
}

ExchangeTrace CurlExchange::Trace(const HttpRequest& r) const {
  ExchangeTrace t;
  t.method = r.method;
  t.url = RedactUrl(r.url);
  if (head_.complete()) t.status = head_.status();
  CURL* e = handle_.easy;
  long version = 0;
  long connects = 0;
  curl_off_t total = 0;
  curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
  curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
  curl_easy_getinfo(e, CURLINFO_TOTAL_TIME_T, &total);
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      t.protocol = "HTTP/1.0";
      break;
    case CURL_HTTP_VERSION_1_1:
      t.protocol = "HTTP/1.1";
      break;
    case CURL_HTTP_VERSION_2_0:
      t.protocol = "HTTP/2";
      break;
    default:
      break;  // no answer
  }
  // No new connection made, yet an answer came: an open one carried it.
  t.reusedConnection = connects == 0 && !t.protocol.empty();
  t.elapsed = std::chrono::microseconds(total);
  return t;
}

}  // namespace ravlo::internal
