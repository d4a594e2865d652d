#include "internal/transport/response_head.hpp"

#include <charconv>

#include "internal/transport/status_phrases.hpp"
#include "shared/ascii.hpp"

namespace ravlo::internal {
namespace {

// A line comes with its line break.
constexpr std::string_view kSpace = " \t\r\n";

}  // namespace

void ResponseHead::Feed(std::string_view line) {
  if (complete_) return;  // a trailer
  if (line == "\r\n" || line == "\n") {
    // Only a final head ends the answer's head; after a 1xx another follows.
    complete_ = status_ >= 200;
    return;
  }
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 201 Made\r\n", "HTTP/2 201 \r\n"
    std::size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return;
    std::string_view version = line.substr(5, sp - 5);
    std::string_view rest = line.substr(sp + 1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    int code = 0;
    auto [end, ec] =
        std::from_chars(rest.data(), rest.data() + rest.size(), code);
    // Three digits from 100 up: "002" and "-12" are no status.
    if (ec != std::errc() || end != rest.data() + 3 || code < 100) return;
    std::string_view digits = rest.substr(0, 3);
    std::string_view phrase = version.starts_with("1.")
                                  ? TrimmedOf(rest.substr(3), kSpace)
                                  : StandardPhrase(code);
    *this = ResponseHead();
    status_ = code;
    statusText_ = digits;
    if (!phrase.empty()) {
      statusText_ += ' ';
      statusText_ += phrase;
    }
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = line.substr(0, colon);
  std::string_view value = TrimmedOf(line.substr(colon + 1), kSpace);
  if (EqualsIgnoringCase(name, "Location")) {
    location_ = value;
  } else if (EqualsIgnoringCase(name, "Content-Encoding")) {
    gzip_ = EqualsIgnoringCase(value, "gzip") ||
            EqualsIgnoringCase(value, "x-gzip");
  }
}

}  // namespace ravlo::internal
