// Error values and results.
//
// Every operation returns `Result<T>`: the value on success, or an `Error`
// carrying a text, the kind of failure and the HTTP status of the answer it
// came from. No operation throws.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "ravlo/export.hpp"

namespace ravlo {

// What went wrong, for callers that branch on it.
enum class ErrorKind {
  // Nothing usable came back: no connection, TLS, a broken or oversized
  // answer, a redirect refused.
  kTransport,
  // The operation checks the status and the server answered another one
  // (AddAuthenticationSystem: anything but 200); the text is the status text.
  kStatus,
  // The server refused and its body says why (AddUser: anything but 200).
  kBody,
  // The answer's body is not the JSON that was expected.
  kDecode,
  // Refused before anything was sent: "Invalid email", an empty or "."/".."
  // identifier, a URL that is not https, a record that cannot be encoded.
  kInvalid,
  // The server answered, but not with the thing asked for: "User not
  // found", "Authentication sysytem not found".
  kNotFound,
  // An operation on a loop (ravlo/loop.hpp) that was cancelled, or still
  // pending when its loop was stopped or destroyed.
  kCancelled,
};

// A failure with a human-readable text. The text never holds a secret (token,
// password or key); user info inside a URL is shown redacted. EncodeJSON and
// DecodeJSON fail with kDecode (the default); an operation that cannot encode
// its record fails with kInvalid, since nothing was sent.
class Error {
 public:
  explicit Error(std::string text, ErrorKind kind = ErrorKind::kDecode,
                 int status = 0)
      : text_(std::move(text)), kind_(kind), status_(status) {}

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] ErrorKind kind() const noexcept { return kind_; }
  // The HTTP status of the answer the failure came from; 0 where there was
  // none (kTransport, kInvalid).
  [[nodiscard]] int status() const noexcept { return status_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
  ErrorKind kind_;
  int status_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return Fail("Invalid email",
// ErrorKind::kInvalid);`.
inline std::unexpected<Error> Fail(std::string text,
                                   ErrorKind kind = ErrorKind::kDecode,
                                   int status = 0) {
  return std::unexpected<Error>(Error(std::move(text), kind, status));
}

}  // namespace ravlo
