// Error values and results.
//
// Every operation returns `Result<T>`: the value on success, or an `Error`
// carrying a text. No operation throws.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ravlo {

// A failure with a human-readable text. The text never holds a secret (token,
// password or key); user info inside a URL is shown redacted.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return Fail("Invalid email");`.
inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}

}  // namespace ravlo
