// The one seam between the request procedure and HTTP.
//
// A Transport sends one request and returns whatever the server answered:
// every status code, 4xx and 5xx included, is a response. Only a failure to
// connect, to speak TLS, to follow a redirect or to read is an Error; its
// text is "<METHOD> <URL>: <cause>", with user info in the URL redacted and
// never a header value.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ravlo/error.hpp"

namespace ravlo::internal {

// One HTTP exchange as it happened: a redirect hop is an exchange of its own.
struct ExchangeTrace {
  std::string method{};
  std::string url{};       // absolute, user info redacted
  int status = 0;          // 0 when there was no answer
  std::string protocol{};  // "HTTP/1.1" or "HTTP/2"
  bool reusedConnection = false;
  std::chrono::microseconds elapsed{0};
};

// What becomes of a redirect answer (301, 302, 303, 307, 308 with a
// Location) under the policy of redirect_policy.hpp.
enum class Redirects {
  kFollow,      // followed as that policy says, up to ten hops
  kSameOrigin,  // the same, but only to the request's own origin
  kNone,        // handed up as the answer, with its Location
};

struct HttpRequest {
  std::string method;  // "GET", "POST", "PUT"
  // Where it goes, kept apart so that no layer splits a URL again: the
  // scheme and authority as written ("https://host:port", https only), and
  // the path and query that follow ("/admin/users?term=x", or empty).
  std::string origin;
  std::string target;
  // On HTTP/1.1 written in this order, after the transport's Host,
  // User-Agent and Accept-Encoding and before its Content-Length.
  // "Authorization" is dropped for good on a redirect to another host or
  // port (a subdomain of the host on the same port keeps it).
  std::vector<std::pair<std::string, std::string>> headers;
  // No body: no Content-Length on GET, "Content-Length: 0" on POST and PUT.
  std::optional<std::string> body;
  // The caller will not look at the body: it may be discarded unread.
  bool discardBody = false;
  Redirects redirects = Redirects::kFollow;
  // A request not answered within this fails as a transport error
  // "METHOD URL: ..."; 0 is no limit.
  std::chrono::milliseconds timeout{0};
  // Called once per exchange, each redirect hop included, on the calling
  // thread.
  std::function<void(const ExchangeTrace&)> trace{};

  // The absolute URL, as errors and traces show it.
  [[nodiscard]] std::string url() const { return origin + target; }
};

// Sets `r`'s origin and target from an absolute URL as written; one without
// "://" is all origin, which the transport then refuses.
void SetUrl(HttpRequest& r, std::string_view url);

struct HttpResponse {
  int status = 0;
  // "404 Not Found": the reason phrase as sent on HTTP/1.x, the standard
  // phrase for the code on HTTP/2.
  std::string statusText;
  std::string body;  // decompressed
  // The answer's Location as sent. A transport of single exchanges hands
  // redirects up with it; redirect_policy.hpp follows them.
  std::string location{};
};

struct ExchangeSettings;

class Transport {
 public:
  virtual ~Transport() = default;
  // Safe to call from several threads at once.
  [[nodiscard]] virtual Result<HttpResponse> Send(const HttpRequest& r) = 0;
  // What a loop needs to make exchanges of its own on libcurl the way this
  // transport does; null for a transport that is not libcurl's (a test's
  // fake), whose requests a loop sends through Send.
  [[nodiscard]] virtual const ExchangeSettings* CurlSettings() const {
    return nullptr;
  }
};

// The cause in the error of a request that ran out of its `timeout`.
[[nodiscard]] inline std::string TimedOut(std::chrono::milliseconds limit) {
  return "timed out after " + std::to_string(limit.count()) +
         " ms, the request's time limit";
}

// The default client on libcurl.
[[nodiscard]] std::unique_ptr<Transport> NewCurlTransport();

}  // namespace ravlo::internal
