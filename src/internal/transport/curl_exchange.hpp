// One HTTP exchange on a curl easy handle: the request's options, the
// callbacks that read the answer, and the answer or the cause of a failure.
// Redirects are not followed here; a redirect comes back as an answer with
// its Location.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/transport/answer_budget.hpp"
#include "internal/transport/body_reader.hpp"
#include "internal/transport/curl_handles.hpp"
#include "internal/transport/curl_transport.hpp"
#include "internal/transport/known_origin.hpp"
#include "internal/transport/no_proxy.hpp"
#include "internal/transport/request_head.hpp"
#include "internal/transport/response_head.hpp"
#include "internal/transport/transport.hpp"
#include "internal/transport/url.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

class TrustStore;

// What every exchange of one transport shares.
struct ExchangeSettings {
  std::string userAgent;
  std::string proxy;  // "" = none
  NoProxy noProxy;
  TrustStore* trust = nullptr;
  CurlLimits limits;
  // Made from limits.answerBudget: every exchange's body takes from it.
  std::unique_ptr<AnswerBudget> budget;
  std::unique_ptr<KnownOrigin> origin = std::make_unique<KnownOrigin>();
  // DNS and TLS sessions, for every handle made with these settings.
  std::unique_ptr<CurlShare> share = std::make_unique<CurlShare>();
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

  // Prepare and Finish as a transport gives them: `overHttp2` as this
  // handle's last answer tells it, failures named "METHOD URL: cause", and
  // the exchange told to r's trace.
  [[nodiscard]] Result<void> Begin(const HttpRequest& r);
  [[nodiscard]] Result<void> Begin(const HttpRequest& r, bool overHttp2);
  [[nodiscard]] Result<HttpResponse> End(const HttpRequest& r, CURLcode rc);
  // What happened in the transfer just finished, for `r`'s trace.
  [[nodiscard]] ExchangeTrace Trace(const HttpRequest& r) const;

  [[nodiscard]] CURL* easy() const { return handle_.easy; }
  // Whether the last exchange on this handle went to `origin` (as written
  // in its URL) and was answered over HTTP/2.
  [[nodiscard]] bool SpokeHttp2To(std::string_view origin) const {
    return spokeHttp2_ && origin == origin_;
  }

 private:
  static size_t onHeader(char* data, size_t size, size_t n, void* user);
  static size_t onBody(char* data, size_t size, size_t n, void* user);
  static int onPrereq(void* user, char*, char*, int, int);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                        curl_off_t);
  static CURLcode onSslContext(CURL*, void* sslCtx, void* user);
  size_t takeBody(char* data, size_t bytes);
  int checkConnectLimits();

  explicit CurlExchange(const ExchangeSettings& settings);
  // Runs a callback's body; an exception (out of memory, since nothing else
  // there throws) becomes `abort`, so none unwinds through libcurl.
  template <class R, class F>
  R guarded(R abort, F&& body) noexcept;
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
  // A callback failed for want of memory; failure_ could not be written.
  bool outOfMemory_ = false;
  std::string origin_;  // of the exchange in progress, or the last one
  bool spokeHttp2_ = false;
  RequestHeads heads_;
  using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
  // The handle of the last URL at another origin than the known one.
  CurlUrl wire_{nullptr, &curl_url_cleanup};
  // The handles of the last two targets at the known origin, the newer
  // first: a client's calls go to a few paths over and over, and curl only
  // reads a handle it is given.
  struct Recent {
    std::string target;
    CurlUrl url{nullptr, &curl_url_cleanup};
  };
  Recent recent_[2];
};

}  // namespace ravlo::internal
