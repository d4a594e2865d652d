#include "internal/transport/curl_exchange.hpp"

#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

#include "internal/transport/redirects.hpp"

namespace ravlo::internal {
namespace {

using Clock = std::chrono::steady_clock;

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

CurlExchange::CurlExchange(const ExchangeSettings& settings)
    : settings_(settings) {}

template <class R, class F>
R CurlExchange::guarded(R abort, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    outOfMemory_ = true;
    return abort;
  }
}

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
  auto* ex = static_cast<CurlExchange*>(user);
  return ex->guarded(size_t{0}, [&] {
    ex->head_.Feed(std::string_view(data, size * n));
    return size * n;
  });
}

bool CurlExchange::redirecting() const {
  return IsFollowedRedirect(head_.status()) && !head_.location().empty();
}

size_t CurlExchange::onBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<CurlExchange*>(user);
  return ex->guarded(size_t{0}, [&] { return ex->takeBody(data, size * n); });
}

size_t CurlExchange::takeBody(char* data, size_t bytes) {
  // A redirect's body and an unwanted body are still read, so the
  // connection stays usable for the next request.
  if (discard_ || redirecting()) return bytes;
  if (!body_) {
    curl_off_t length = -1;
    std::optional<std::size_t> announced;
    if (curl_easy_getinfo(handle_.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &length) == CURLE_OK &&
        length >= 0) {
      announced = static_cast<std::size_t>(length);
    }
    body_.emplace(head_.gzip(), settings_.limits.maxBodyBytes, announced,
                  settings_.budget.get());
  }
  if (Result<void> w = body_->Write(std::string_view(data, bytes)); !w) {
    failure_ = w.error().text();
    return 0;
  }
  return bytes;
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
  return ex->guarded(1, [ex] { return ex->checkConnectLimits(); });
}

int CurlExchange::checkConnectLimits() {
  if (connected_) return 0;
  const CurlLimits& limits = settings_.limits;
  Clock::time_point now = Clock::now();
  Clock::time_point tls = handle_.tls.started;
  if (tls >= start_) {
    if (now - tls <= limits.tlsHandshake) return 0;
    failure_ = "TLS handshake timeout";
    return 1;
  }
  if (now - start_ <= limits.connect) return 0;
  char text[80];
  std::snprintf(text, sizeof text, "connection timed out after %lld ms",
                static_cast<long long>(limits.connect.count()));
  failure_ = text;
  return 1;
}

CURLcode CurlExchange::onSslContext(CURL*, void* sslCtx, void* user) {
  auto* ex = static_cast<CurlExchange*>(user);
  return ex->guarded(CURLE_OUT_OF_MEMORY, [&] {
    return SetUpTlsContext(sslCtx, *ex->settings_.trust, ex->handle_.tls)
               ? CURLE_OK
               : CURLE_SSL_CERTPROBLEM;
  });
}

std::string CurlExchange::cause(CURLcode rc) const {
  if (outOfMemory_) return "out of memory";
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
  // Idle connections kept for reuse when the handle runs alone; on a multi
  // handle, the multi's own limit applies.
  curl_easy_setopt(e, CURLOPT_MAXCONNECTS, 100L);
  if (settings_.share && settings_.share->get() != nullptr) {
    curl_easy_setopt(e, CURLOPT_SHARE, settings_.share->get());
  }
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
  // libcurl takes an upload buffer for each request with a body or a PUT
  // and frees it as the transfer ends. At its default 64 KiB, 64 joins in
  // flight held 4 MiB, and at the top of the heap each free gave the memory
  // back for the next join to take again (a brk and fresh page faults each,
  // 15% of an enrolment's CPU). Our bodies are small; 16 KiB is its least.
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 16384L);
  for (CURLoption option :
       {CURLOPT_SSL_CTX_DATA, CURLOPT_XFERINFODATA, CURLOPT_PREREQDATA,
        CURLOPT_HEADERDATA, CURLOPT_WRITEDATA}) {
    curl_easy_setopt(e, option, this);
  }
}

Result<void> CurlExchange::Prepare(const HttpRequest& r, bool overHttp2) {
  // These are refused before anything is sent.
  if (Result<void> ok = heads_.Check(r); !ok) return ok;
  // A request at the known origin goes to curl as written, without checks
  // of our own, and to a target sent to lately, on the handle made then.
  const KnownOrigin::Facts* known = settings_.origin->Match(r.origin, r.target);
  CurlUrl wire(nullptr, &curl_url_cleanup);
  CURLU* url = nullptr;
  bool direct = known != nullptr && known->direct;
  if (known != nullptr) {
    if (!recent_[0].url || recent_[0].target != r.target) {
      if (!recent_[1].url || recent_[1].target != r.target) {
        CurlUrl made(known->At(r.target), &curl_url_cleanup);
        if (!made) return Fail("out of memory");
        // The older one goes: curl may still point at the newer.
        recent_[1].url = std::move(made);
        recent_[1].target = r.target;
      }
      std::swap(recent_[0], recent_[1]);
    }
    url = recent_[0].url.get();
  } else {
    Result<Url> parsed = Url::Parse(r.url());
    if (!parsed) {
      return Fail("invalid URL: " + parsed.error().text(), ErrorKind::kInvalid);
    }
    // The token must never travel in the clear.
    if (parsed->scheme() != "https") {
      return Fail("only https URLs are allowed", ErrorKind::kInvalid);
    }
    direct = settings_.noProxy.Bypasses(parsed->origin());
    wire.reset(parsed->NewWireHandle());
    if (!wire) return Fail("out of memory");
    url = wire.get();
    if (r.origin.find('@') == std::string::npos &&
        OriginText(r.origin) == r.origin) {
      settings_.origin->Learn(r.origin, direct);
    }
  }
  Result<const RequestHead*> head =
      heads_.Build(r, settings_.userAgent, overHttp2);
  if (!head) return std::unexpected(head.error());
  const bool openEndedUpload = (*head)->openEndedUpload;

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
  outOfMemory_ = false;
  spokeHttp2_ = false;
  if (r.origin != origin_) origin_ = r.origin;
  curl_easy_setopt(e, CURLOPT_CURLU, url);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, (*head)->headers->get());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
  // Always set, so libcurl's own reading of all_proxy and friends never
  // applies; NO_PROXY is matched here, by the request's host and port.
  curl_easy_setopt(e, CURLOPT_PROXY, direct ? "" : settings_.proxy.c_str());
  if (wire) wire_ = std::move(wire);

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
  long version = 0;
  spokeHttp2_ = curl_easy_getinfo(handle_.easy, CURLINFO_HTTP_VERSION,
                                  &version) == CURLE_OK &&
                version == CURL_HTTP_VERSION_2_0;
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

namespace {

std::unexpected<Error> named(const HttpRequest& r, const Error& e,
                             ErrorKind kind) {
  return Fail(r.method + " " + QuoteUrl(r.url()) + ": " + e.text(), kind);
}

}  // namespace

Result<void> CurlExchange::Begin(const HttpRequest& r) {
  return Begin(r, SpokeHttp2To(r.origin));
}

Result<void> CurlExchange::Begin(const HttpRequest& r, bool overHttp2) {
  Result<void> ready = Prepare(r, overHttp2);
  if (!ready) return named(r, ready.error(), ready.error().kind());
  return {};
}

Result<HttpResponse> CurlExchange::End(const HttpRequest& r, CURLcode rc) {
  Result<HttpResponse> a = Finish(rc);
  if (r.trace) r.trace(Trace(r));
  if (!a) return named(r, a.error(), ErrorKind::kTransport);
  return a;
}

ExchangeTrace CurlExchange::Trace(const HttpRequest& r) const {
  ExchangeTrace t;
  t.method = r.method;
  t.url = RedactUrl(r.url());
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
