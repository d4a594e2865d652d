// One HTTP exchange on a curl easy handle: the request's options, the
// callbacks that read the answer, and the answer or the cause of a failure.
// Redirects are not followed here; a redirect comes back as an answer with
// its Location.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/transport/body_reader.hpp"
#include "internal/transport/curl_handles.hpp"
#include "internal/transport/curl_transport.hpp"
#include "internal/transport/no_proxy.hpp"
#include "internal/transport/response_head.hpp"
#include "internal/transport/transport.hpp"
#include "internal/transport/url.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

class TrustStore;

// The checks of a URL that depend only on its origin, made once for a
// transport's usual origin: its requests then go to curl as written,
// without a parse of our own.
class KnownOrigin {
 public:
  struct Facts {
    std::string text;     // "https://host:port" as written, no user info
    bool direct = false;  // NO_PROXY exempts it
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> base{nullptr,
                                                             &curl_url_cleanup};
    // The origin's URL with `rest` (path and query, checked by Match) in
    // place; null when out of memory.
    [[nodiscard]] CURLU* At(std::string_view rest) const;
  };
  KnownOrigin() = default;
  KnownOrigin(const KnownOrigin&) = delete;
  KnownOrigin& operator=(const KnownOrigin&) = delete;

  // The facts for `url` when it lies at the known origin and curl takes the
  // rest as written; null otherwise.
  [[nodiscard]] const Facts* Match(std::string_view url) const;
  // Keeps the facts of the first origin told, later ones are ignored.
  void Learn(std::string_view origin, bool direct);

 private:
  std::mutex mu_;
  std::unique_ptr<Facts> facts_;
  std::atomic<const Facts*> known_{nullptr};
};

// What every exchange of one transport shares.
struct ExchangeSettings {
  std::string userAgent;
  std::string proxy;  // "" = none
  NoProxy noProxy;
  TrustStore* trust = nullptr;
  CurlLimits limits;
  std::unique_ptr<KnownOrigin> origin = std::make_unique<KnownOrigin>();
};

// An easy handle with the options every request shares, set once, and the
// state of the exchange in progress, which curl's callbacks reach. One
// exchange at a time; the handle's connections outlive each one. Error
// texts are causes alone: the caller says which request failed.
class CurlExchange {
 public:
  // Null when libcurl cannot make a handle. `settings` must outlive it.
  [[nodiscard]] static std::unique_ptr<CurlExchange> New(
      const ExchangeSettings& settings);
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;
  ~CurlExchange();

  // Checks the request (header syntax, an https URL) and sets what differs
  // from the last one: URL, headers, method and body. `r` must outlive the
  // transfer.
  // `overHttp2`: the origin is known to speak HTTP/2, where a large
  // bodiless head goes out whole the plain way.
  [[nodiscard]] Result<void> Prepare(const HttpRequest& r,
                                     bool overHttp2 = false);
  // The answer, once curl has finished the transfer with `rc`.
  [[nodiscard]] Result<HttpResponse> Finish(CURLcode rc);
  // What happened in the transfer just finished, for `r`'s trace.
  [[nodiscard]] ExchangeTrace Trace(const HttpRequest& r) const;

  [[nodiscard]] CURL* easy() const { return handle_.easy; }

 private:
  static size_t onHeader(char* data, size_t size, size_t n, void* user);
  static size_t onBody(char* data, size_t size, size_t n, void* user);
  static int onPrereq(void* user, char*, char*, int, int);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                        curl_off_t);
  static CURLcode onSslContext(CURL*, void* sslCtx, void* user);

  explicit CurlExchange(const ExchangeSettings& settings);
  void setSharedOptions();
  bool redirecting() const;
  std::string cause(CURLcode rc) const;

  CurlEasy handle_;
  const ExchangeSettings& settings_;
  bool discard_ = false;
  std::chrono::milliseconds timeout_{0};  // 0: none
  std::chrono::steady_clock::time_point start_;
  bool connected_ = false;  // the connection is up and TLS is done
  ResponseHead head_;
  std::optional<BodyReader> body_;
  std::string failure_;  // why we stopped the transfer ourselves
  std::unique_ptr<CurlSlist> headers_;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> wire_{nullptr,
                                                            &curl_url_cleanup};
};

}  // namespace ravlo::internal
