// The RFC 3339 reader on arbitrary text. Whatever it accepts must format
// (the accepted years and offsets are exactly those the writer handles),
// read back as the same instant with the same offset, and format again to
// the same text, and its head is of the one form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "internal/text/rfc3339.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace ravlo::internal;
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const auto t = ParseRFC3339(s);
  if (!t) return 0;
  // The head is checked eight bytes at a time; byte by byte, it must read
  // the same.
  constexpr std::string_view kHead = "dddd-dd-ddTdd:dd:dd";
  FUZZ_CHECK(s.size() > kHead.size(), "an accepted timestamp is too short");
  for (std::size_t i = 0; i < kHead.size(); ++i) {
    FUZZ_CHECK(kHead[i] == 'd' ? s[i] >= '0' && s[i] <= '9' : s[i] == kHead[i],
               "an accepted timestamp has a malformed head");
  }
  const auto text = FormatRFC3339(*t);
  FUZZ_CHECK(text.has_value(), "an accepted timestamp does not format");
  const auto back = ParseRFC3339(*text);
  FUZZ_CHECK(back.has_value() && *back == *t,
             "a formatted timestamp reads back differently");
  const auto again = FormatRFC3339(*back);
  FUZZ_CHECK(again.has_value() && *again == *text, "formatting is not stable");
  return 0;
}
