// Collects a response body, gunzipping it when the server compressed it.
//
// libcurl's own decoder (7.88) returns half a body without complaint when a
// gzip stream ends early, and doesn't cap the decoded size; this reader does
// both checks itself.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ravlo::internal {

class BodyReader {
 public:
  // `announced` is the body's length on the wire, when the server gave one.
  BodyReader(bool gzip, std::size_t maxBytes,
             std::optional<std::size_t> announced = std::nullopt);
  ~BodyReader();
  BodyReader(const BodyReader&) = delete;
  BodyReader& operator=(const BodyReader&) = delete;

  // False on corrupt data or when the decoded body would exceed maxBytes;
  // error() then says why.
  [[nodiscard]] bool Write(std::string_view bytes);
  // At the end of the transfer: false when a gzip stream was cut short.
  [[nodiscard]] bool Finish();

  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] std::string Take() { return std::move(body_); }

 private:
  bool Append(std::string_view decoded);
  void SetTooLarge();
  bool Inflate(std::string_view bytes);

  struct Zlib;
  std::unique_ptr<Zlib> z_;  // null unless gzip
  std::size_t maxBytes_;
  std::string body_;
  std::string error_;
};

}  // namespace ravlo::internal
