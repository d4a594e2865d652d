// The request procedure that every administration request shares.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/json/decode_owned.hpp"
#include "internal/transport/transport.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

// What of a client a request needs.
struct Endpoint {
  const std::string& token;
  const std::string& url;
  Transport& client;
};

// Sends `method` to the base URL followed by `path` (already escaped), with
// "Accept: application/json", Basic authentication as "Token" with the API
// token, and, when there is a body, "Content-Type: application/json". Every
// status is a response; only transport failures are errors.
[[nodiscard]] Result<HttpResponse> Do(const Endpoint& e,
                                      std::string_view method,
                                      std::string_view path,
                                      std::optional<std::string> body = {},
                                      bool discardBody = false);

// The body of `r` decoded into a new record, whatever the status.
template <class T>
[[nodiscard]] Result<T> DecodeBody(HttpResponse&& r) {
  T record;
  if (auto d = json::DecodeOwned(std::move(r.body), record); !d) {
    return std::unexpected(d.error());
  }
  return record;
}

// A GET of `path` whose answer, whatever its status, is decoded into a new T.
template <class T>
[[nodiscard]] Result<T> GetJSON(const Endpoint& e, std::string_view path) {
  auto resp = Do(e, "GET", path);
  if (!resp) return std::unexpected(resp.error());
  return DecodeBody<T>(std::move(*resp));
}

// The text of a failure that an operation prints rather than returns.
void PrintLine(const std::function<void(std::string_view)>& print,
               std::string_view text);

}  // namespace ravlo::internal
