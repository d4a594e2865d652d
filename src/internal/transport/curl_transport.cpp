// The default transport: libcurl's easy interface, one pooled handle per
// request in flight, redirects followed by our own loop.
#include "internal/transport/curl_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/text/ascii.hpp"
#include "internal/transport/body_reader.hpp"
#include "internal/transport/redirects.hpp"
#include "internal/transport/response_head.hpp"
#include "internal/transport/tls_context.hpp"
#include "internal/transport/trust_store.hpp"
#include "internal/transport/url.hpp"
#include "ravlo/version.hpp"

namespace ravlo::internal {
namespace {

using Clock = std::chrono::steady_clock;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first of two variables that is set and not empty.
std::string FirstEnv(const char* a, const char* b) {
  for (const char* name : {a, b}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return {};
}

bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header that would break the request framing is refused; its value is
// never quoted, since it may be a credential.
std::optional<std::string> CheckHeader(std::string_view name,
                                       std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return IsTokenChar(static_cast<unsigned char>(c));
      })) {
    return "invalid header field name";
  }
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      return "invalid header field value for \"" + std::string(name) + "\"";
    }
  }
  return std::nullopt;
}

struct Settings {
  std::string userAgent;
  std::string proxy;    // "" = none
  std::string noProxy;  // "" = no exceptions
  TrustStore* trust = nullptr;
  CurlLimits limits;
};

// DNS answers shared by a transport's handles. Connections are not: libcurl
// 7.88 documents sharing them across threads as unsafe. Nor are TLS
// sessions: only concurrent requests would gain (a resumed handshake on a
// second handle), and handing one OpenSSL session to several threads is
// more than that is worth.
class Share {
 public:
  Share() : sh_(curl_share_init()) {
    if (sh_ == nullptr) return;
    curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
  ~Share() { curl_share_cleanup(sh_); }
  Share(const Share&) = delete;
  Share& operator=(const Share&) = delete;
  CURLSH* get() const { return sh_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Share*>(self)->mutexes_[Slot(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Share*>(self)->mutexes_[Slot(data)].unlock();
  }
  static std::size_t Slot(curl_lock_data data) {
    return std::min<std::size_t>(data, CURL_LOCK_DATA_LAST);
  }

  CURLSH* sh_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> mutexes_;
};

// One easy handle and what lives as long as its connections.
struct Handle {
  CURL* easy = nullptr;
  HandshakeClock clock;
  char error[CURL_ERROR_SIZE] = {};
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { curl_easy_cleanup(easy); }
};

// The state of one transfer, reached from curl's callbacks.
struct Exchange {
  Handle* handle = nullptr;
  const Settings* settings = nullptr;
  bool discard = false;
  Clock::time_point start;
  bool connected = false;  // the connection is up and TLS is done
  ResponseHead head;
  std::optional<BodyReader> body;
  std::string failure;  // why we stopped the transfer ourselves

  bool redirecting() const {
    return IsFollowedRedirect(head.status()) && !head.location().empty();
  }
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  static_cast<Exchange*>(user)->head.Feed(std::string_view(data, size * n));
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  // A redirect's body and an unwanted body are still read, so the
  // connection stays usable for the next request.
  if (ex->discard || ex->redirecting()) return size * n;
  if (!ex->body) {
    curl_off_t length = -1;
    std::optional<std::size_t> announced;
    if (curl_easy_getinfo(ex->handle->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                          &length) == CURLE_OK &&
        length >= 0) {
      announced = static_cast<std::size_t>(length);
    }
    ex->body.emplace(ex->head.gzip(), ex->settings->limits.maxBodyBytes,
                     announced);
  }
  if (!ex->body->Write(std::string_view(data, size * n))) {
    ex->failure = ex->body->error();
    return 0;
  }
  return size * n;
}

// A request without a body still gets a read callback: without one libcurl
// would read the upload from standard input, where the operator answers.
size_t OnRead(char*, size_t, size_t, void*) { return 0; }

int OnPrereq(void* user, char*, char*, int, int) {
  static_cast<Exchange*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

// Keeps the connect and TLS handshake limits apart, which CONNECTTIMEOUT
// alone cannot: it covers both together.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  if (ex->connected) return 0;
  const CurlLimits& limits = ex->settings->limits;
  Clock::time_point now = Clock::now();
  Clock::time_point tls = ex->handle->clock.started;
  if (tls >= ex->start) {
    if (now - tls <= limits.tlsHandshake) return 0;
    ex->failure = "TLS handshake timeout";
    return 1;
  }
  if (now - ex->start <= limits.connect) return 0;
  char text[80];
  std::snprintf(text, sizeof text, "connection timed out after %lld ms",
                static_cast<long long>(limits.connect.count()));
  ex->failure = text;
  return 1;
}

CURLcode OnSslContext(CURL*, void* sslCtx, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  return SetUpTlsContext(sslCtx, *ex->settings->trust, ex->handle->clock)
             ? CURLE_OK
             : CURLE_SSL_CERTPROBLEM;
}

bool IsTlsFailure(CURLcode rc) {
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

std::string Cause(CURLcode rc, const Handle& h, const Exchange& ex) {
  if (!ex.failure.empty()) return ex.failure;
  std::string text = h.error[0] != '\0' ? h.error : curl_easy_strerror(rc);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  if (rc == CURLE_PEER_FAILED_VERIFICATION) {
    return "TLS certificate verification failed: " + text;
  }
  if (IsTlsFailure(rc)) return "TLS failure: " + text;
  return text;
}

// The same for every request.
constexpr std::pair<CURLoption, long> kFixedOptions[] = {
    {CURLOPT_FOLLOWLOCATION, 0L},  // our loop follows redirects
    {CURLOPT_PATH_AS_IS, 1L},
    {CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS},
    {CURLOPT_HTTP_CONTENT_DECODING, 0L},  // BodyReader decodes
    {CURLOPT_NOSIGNAL, 1L},
    {CURLOPT_TIMEOUT_MS, 0L},
    {CURLOPT_TCP_KEEPALIVE, 1L},
    {CURLOPT_TCP_KEEPIDLE, 30L},
    {CURLOPT_TCP_KEEPINTVL, 30L},
    {CURLOPT_MAXCONNECTS, 100L},
    {CURLOPT_MAXAGE_CONN, 90L},
    {CURLOPT_NOPROGRESS, 0L},
    {CURLOPT_HTTPPROXYTUNNEL, 1L},
    {CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L},
    {CURLOPT_SSL_VERIFYPEER, 1L},
    {CURLOPT_SSL_VERIFYHOST, 2L},
    {CURLOPT_PROXY_SSL_VERIFYPEER, 1L},
    {CURLOPT_PROXY_SSL_VERIFYHOST, 2L},
};

struct Answer {
  int status = 0;
  std::string statusText;
  std::string location;
  std::string body;
};

class CurlSlist {
 public:
  CurlSlist() = default;
  CurlSlist(const CurlSlist&) = delete;
  CurlSlist& operator=(const CurlSlist&) = delete;
  ~CurlSlist() { curl_slist_free_all(list_); }
  bool Add(const std::string& line) {
    curl_slist* next = curl_slist_append(list_, line.c_str());
    if (next == nullptr) return false;
    list_ = next;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(Settings s) : settings_(std::move(s)) {}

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

    Handle* get() {
      if (!h_) {
        auto h = std::make_unique<Handle>();
        h->easy = curl_easy_init();
        if (h->easy == nullptr) return nullptr;
        if (t_.share_.get() != nullptr) {
          curl_easy_setopt(h->easy, CURLOPT_SHARE, t_.share_.get());
        }
        h_ = std::move(h);
      }
      return h_.get();
    }

   private:
    CurlTransport& t_;
    std::unique_ptr<Handle> h_;
  };

  Result<Answer> Perform(Handle& h, const Hop& hop, const Url& url,
                         bool discard);

  Settings settings_;
  Share share_;  // outlives the handles
  std::mutex mu_;
  std::vector<std::unique_ptr<Handle>> idle_;
};

Result<Answer> CurlTransport::Perform(Handle& h, const Hop& hop, const Url& url,
                                      bool discard) {
  CURL* e = h.easy;
  // Connections, the DNS cache and TLS sessions survive the reset.
  curl_easy_reset(e);
  h.error[0] = '\0';

  Exchange ex;
  ex.handle = &h;
  ex.settings = &settings_;
  ex.discard = discard || hop.method == "HEAD";
  ex.start = Clock::now();

  CurlSlist headers;
  bool hasAccept = false;
  bool hasContentType = false;
  // Our own Accept-Encoding, decoded by BodyReader: libcurl's decoder
  // accepts a truncated gzip stream.
  bool ok = headers.Add("Accept-Encoding: gzip");
  for (const auto& [name, value] : hop.headers) {
    hasAccept = hasAccept || EqualsIgnoringCase(name, "Accept");
    hasContentType = hasContentType || EqualsIgnoringCase(name, "Content-Type");
    // "Name;" is libcurl's way to send a header with an empty value.
    ok = ok && headers.Add(value.empty() ? name + ";" : name + ": " + value);
  }
  ok = ok && headers.Add("Expect:");
  if (!hasAccept) ok = ok && headers.Add("Accept:");
  if (hop.body && !hasContentType) ok = ok && headers.Add("Content-Type:");
  if (!ok) return Fail("out of memory");

  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> wire(url.NewWireHandle(),
                                                           &curl_url_cleanup);
  if (!wire) return Fail("out of memory");

  for (auto [option, value] : kFixedOptions) {
    curl_easy_setopt(e, option, value);
  }
  curl_easy_setopt(e, CURLOPT_CURLU, wire.get());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings_.userAgent.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h.error);
  // Our progress callback holds the connect and TLS limits apart; curl's
  // own connect timeout only backs it up.
  curl_easy_setopt(
      e, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(
          (settings_.limits.connect + settings_.limits.tlsHandshake).count()));
  // Always set, so libcurl's own reading of all_proxy and friends never
  // applies.
  curl_easy_setopt(e, CURLOPT_PROXY, settings_.proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, settings_.noProxy.c_str());
  // Trust comes from our store alone (OnSslContext): libcurl's built-in
  // bundle path would be parsed in full for every new connection.
  for (CURLoption option : {CURLOPT_CAINFO, CURLOPT_CAPATH,
                            CURLOPT_PROXY_CAINFO, CURLOPT_PROXY_CAPATH}) {
    curl_easy_setopt(e, option, nullptr);
  }
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &OnPrereq);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &OnRead);
  curl_easy_setopt(e, CURLOPT_READDATA, nullptr);
  for (CURLoption option :
       {CURLOPT_SSL_CTX_DATA, CURLOPT_XFERINFODATA, CURLOPT_PREREQDATA,
        CURLOPT_HEADERDATA, CURLOPT_WRITEDATA}) {
    curl_easy_setopt(e, option, &ex);
  }

  if (hop.body) {
    // POSTFIELDS with the verb set: libcurl sends the exact Content-Length.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(hop.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, hop.body->data());
    if (hop.method != "POST") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
  } else if (hop.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    // An upload of zero bytes: "Content-Length: 0", no Content-Type, no
    // Expect.
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }

  CURLcode rc = curl_easy_perform(e);
  if (rc != CURLE_OK) return Fail(Cause(rc, h, ex));
  Answer a;
  if (ex.body) {
    if (!ex.body->Finish()) return Fail(ex.body->error());
    a.body = ex.body->Take();
  }
  a.status = ex.head.status();
  a.statusText = ex.head.statusText();
  a.location = ex.head.location();
  return a;
}

Result<HttpResponse> CurlTransport::Send(const HttpRequest& r) {
  std::string where = r.method + " " + RedactUrl(r.url);
  auto fail = [&where](const std::string& cause) {
    return Fail(where + ": " + cause);
  };
  for (const auto& [name, value] : r.headers) {
    if (auto bad = CheckHeader(name, value)) return fail(*bad);
  }
  Result<Url> url = Url::Parse(r.url);
  if (!url) return fail("invalid URL: " + url.error().text());
  // The token must never travel in the clear.
  if (url->scheme() != "https") return fail("only https URLs are allowed");

  const Origin origin = url->origin();
  Hop hop{r.method, r.headers, r.body};
  Lease lease(*this);
  Handle* h = lease.get();
  if (h == nullptr) return fail("out of memory");
  for (int followed = 0;; ++followed) {
    Result<Answer> a = Perform(*h, hop, *url, r.discardBody);
    if (!a) return fail(a.error().text());
    if (!IsFollowedRedirect(a->status) || a->location.empty()) {
      return HttpResponse{a->status, std::move(a->statusText),
                          std::move(a->body)};
    }
    if (followed == kMaxRedirects) {
      return fail("stopped after 10 redirects");
    }
    Result<Url> next = url->Resolve(a->location);
    if (!next) {
      return fail("redirect to " + RedactUrl(a->location) +
                  ": invalid URL: " + next.error().text());
    }
    if (next->scheme() != "https") {
      return fail("redirect to " + next->display() +
                  " refused: only https URLs are allowed");
    }
    ApplyRedirectStatus(a->status, hop);
    // Once dropped, it stays dropped, even on a way back to the origin.
    if (!AuthorizationMayTravel(origin, next->origin())) {
      EraseHeader(hop, "Authorization");
    }
    url = std::move(next);
    where = hop.method + " " + url->display();
  }
}

std::string UserAgent() {
  return std::string("ravlo/") + kVersion + " libcurl/" +
         curl_version_info(CURLVERSION_NOW)->version;
}

}  // namespace

std::unique_ptr<Transport> NewCurlTransport(const CurlLimits& limits) {
  GlobalInit();
  Settings s;
  s.userAgent = UserAgent();
  s.proxy = FirstEnv("HTTPS_PROXY", "https_proxy");
  s.noProxy = FirstEnv("NO_PROXY", "no_proxy");
  s.trust = &SharedTrustStore(TrustSources::FromEnvironment());
  s.limits = limits;
  return std::make_unique<CurlTransport>(std::move(s));
}

std::unique_ptr<Transport> NewCurlTransport() {
  return NewCurlTransport(CurlLimits{});
}

}  // namespace ravlo::internal
