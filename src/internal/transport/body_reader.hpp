// Collects a response body, gunzipping it when the server compressed it.
//
// libcurl's own decoder (7.88) returns half a body without complaint when a
// gzip stream ends early, and doesn't cap the decoded size; this reader does
// both checks itself. Its memory stays near the cap whatever comes: the body
// grows by doubling until past a quarter of the cap, then once to the cap
// itself, never to twice it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ravlo/error.hpp"

namespace ravlo::internal {

class BodyReader {
 public:
  // `announced` is the body's length on the wire, when the server gave one.
  BodyReader(bool gzip, std::size_t maxBytes,
             std::optional<std::size_t> announced = std::nullopt);
  ~BodyReader();
  BodyReader(const BodyReader&) = delete;
  BodyReader& operator=(const BodyReader&) = delete;

  // Fails on corrupt data or when the decoded body would exceed maxBytes;
  // after a failure every later call fails the same way.
  [[nodiscard]] Result<void> Write(std::string_view bytes);
  // At the end of the transfer: the body, or why it is not whole (a gzip
  // stream cut short, or an earlier failure).
  [[nodiscard]] Result<std::string> Finish();

 private:
  Result<void> Append(std::string_view decoded);
  Result<void> Inflate(std::string_view bytes);
  Result<void> Failed(std::string text);
  Result<void> TooLarge();
  // Room for at least `size` bytes, grown so that the body is never copied
  // once it is past half the cap: a copy holds old and new at once.
  void Grow(std::size_t size);

  struct Zlib;
  std::unique_ptr<Zlib> z_;  // null unless gzip
  std::size_t maxBytes_;
  std::string body_;
  std::string error_;
};

}  // namespace ravlo::internal
