// What the transport needs from a response's head, fed line by line from
// curl's header callback (which sees interim 1xx heads and trailers too).
// The final head ends at its empty line; what comes after it is a trailer
// and changes nothing.
#pragma once

#include <string>
#include <string_view>

namespace ravlo::internal {

class ResponseHead {
 public:
  // One raw header line, CRLF included. A status line starts a new head.
  void Feed(std::string_view line);

  [[nodiscard]] int status() const { return status_; }
  // "201 Made" as sent on HTTP/1.x; "201 Created" (the standard phrase) on
  // HTTP/2 and later, which carry no phrase; just the code when there is no
  // phrase either way.
  [[nodiscard]] const std::string& statusText() const { return statusText_; }
  [[nodiscard]] const std::string& location() const { return location_; }
  [[nodiscard]] bool gzip() const { return gzip_; }
  // The final (non-1xx) head has reached its empty line. libcurl takes a
  // connection closed inside the head for a complete answer; this does not.
  [[nodiscard]] bool complete() const { return complete_; }

 private:
  int status_ = 0;
  std::string statusText_;
  std::string location_;
  bool gzip_ = false;
  bool complete_ = false;
};

}  // namespace ravlo::internal
