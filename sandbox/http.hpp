// HTTP/1.1 messages as the sandbox reads and writes them: one request parsed
// from a byte buffer, one response serialised byte for byte, so that odd
// reason phrases, pre-encoded bodies and cut-off answers stay possible.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sandbox {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;
  std::string target;  // as sent: path and query, undecoded
  std::string version;
  Headers headers;
  std::string body;

  // First value of a header, compared without regard to case.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
  // The target up to '?'.
  [[nodiscard]] std::string path() const;
  // Query values by name, decoded ('+' is a space, %XX a byte).
  [[nodiscard]] std::optional<std::string> query(std::string_view name) const;
};

// What went wrong after a request: keep the connection, or cut it.
enum class Fault {
  kNone,
  kDrop,      // close before any byte of the answer
  kTruncate,  // send the headers and half the body, then close
};

struct Response {
  int status = 200;
  std::string reason;  // empty: the standard phrase for the status
  Headers headers;     // Content-Length is added; others are sent as given
  std::string body;
  bool gzip = false;   // send the body gzip-encoded
  bool close = false;  // answer with Connection: close and close
  Fault fault = Fault::kNone;
  int delay_ms = 0;  // wait before answering
};

// The standard reason phrase of a status code ("" for unknown codes).
[[nodiscard]] std::string_view StandardReason(int status);

// Parsing a request from the bytes read so far.
enum class ParseState { kIncomplete, kDone, kBad };
struct Parsed {
  ParseState state = ParseState::kIncomplete;
  Request request;
  std::size_t consumed = 0;       // bytes of the buffer that the request used
  bool expects_continue = false;  // headers complete, body awaited
};
// Limits protect the sandbox from runaway peers, not from the client under
// test, whose requests are small.
inline constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
[[nodiscard]] Parsed ParseRequest(std::string_view buffer);

// Serialises the status line and headers; `body_length` is what
// Content-Length announces.
[[nodiscard]] std::string SerializeHead(const Response& response,
                                        std::size_t body_length);

// gzip (RFC 1952) encoding of `data`.
[[nodiscard]] std::string Gzip(std::string_view data);

// Whether an Accept-Encoding value offers gzip with a non-zero weight.
[[nodiscard]] bool AcceptsGzip(std::string_view accept_encoding);

// Letter case folded for ASCII only.
[[nodiscard]] std::string AsciiLower(std::string_view s);

}  // namespace sandbox
