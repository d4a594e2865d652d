// The request procedure that every administration request shares.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/json/decode_owned.hpp"
#include "internal/transport/transport.hpp"
#include "ravlo/client.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

// What of a client a request needs.
struct Endpoint {
  const std::string& authorization;  // the header's value
  const std::string& url;
  Transport& client;
  std::chrono::milliseconds timeout{0};
  // Empty: no trace.
  const std::function<void(const RequestTrace&)>& trace;
  // What becomes of a redirect of a GET, and of any other request.
  Redirects reads = Redirects::kFollow;
  Redirects writes = Redirects::kFollow;
};

// Sends `method` to the base URL followed by `path` (already escaped), with
// "Accept: application/json", Basic authentication as "Token" with the API
// token, and, when there is a body, "Content-Type: application/json". Every
// status is a response; only transport failures are errors (kTransport, or
// kInvalid for what the transport refused to send).
[[nodiscard]] Result<HttpResponse> Do(const Endpoint& e,
                                      std::string_view method,
                                      std::string_view path,
                                      std::optional<std::string> body = {},
                                      bool discardBody = false);

// The request that Do sends, and what Do makes of its answer.
[[nodiscard]] HttpRequest NewRequest(const Endpoint& e, std::string_view method,
                                     std::string_view path,
                                     std::optional<std::string> body = {},
                                     bool discardBody = false);
[[nodiscard]] Result<HttpResponse> Answered(Result<HttpResponse> resp);

// The path and query of an absolute URL: "/admin/users?term=x".
[[nodiscard]] std::string Target(std::string_view url);

// Decodes the body of `r` into `record`, whatever the status; a failure is
// kDecode with r's status. What was decoded before it stays in `record`.
template <class T>
[[nodiscard]] Result<void> DecodeInto(HttpResponse&& r, T& record) {
  if (auto d = json::DecodeOwned(std::move(r.body), record); !d) {
    return Fail(d.error().text(), ErrorKind::kDecode, r.status);
  }
  return {};
}

// The body of `r` decoded into a new record, whatever the status.
template <class T>
[[nodiscard]] Result<T> DecodeBody(HttpResponse&& r) {
  T record;
  if (auto d = DecodeInto(std::move(r), record); !d) {
    return std::unexpected(d.error());
  }
  return record;
}

// A record with the status of the answer it was decoded from.
template <class T>
using Fetched = WithStatus<T>;

// The text of a failure that an operation prints rather than returns.
void PrintLine(const std::function<void(std::string_view)>& print,
               std::string_view text);

}  // namespace ravlo::internal
