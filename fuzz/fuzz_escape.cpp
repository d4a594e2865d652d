// Query and path-segment escaping of arbitrary bytes. The output must hold
// only characters that cannot change what the URL addresses, must be the
// canonical form (nothing escaped that may stay), and must decode back to the
// input; PathSegment refuses exactly "." and "..".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.hpp"
#include "internal/text/escape.hpp"

namespace {

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
}

bool isSegmentChar(char c) {
  return isUnreserved(c) ||
         std::string_view("!$&'()*+,;=:@").find(c) != std::string_view::npos;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case hex is not the canonical form
}

// Undoes the escaping; nullopt when `s` holds anything that `keeps` rejects,
// a malformed %XX, or an escape of a byte that should have stayed as it is.
template <class Keeps>
std::optional<std::string> unescape(std::string_view s, Keeps keeps,
                                    bool plusIsSpace) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const char b = static_cast<char>(hi * 16 + lo);
      if (keeps(b) || (plusIsSpace && b == ' ')) return std::nullopt;
      out += b;
      i += 2;
    } else if (plusIsSpace && c == '+') {
      out += ' ';
    } else if (keeps(c)) {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);

  const std::string query = ravlo::internal::QueryEscape(s);
  FUZZ_CHECK(unescape(query, isUnreserved, true) == std::string(s),
             "QueryEscape is not canonical or does not decode back");

  const auto segment = ravlo::internal::PathSegment(s);
  if (s == "." || s == "..") {
    FUZZ_CHECK(!segment.has_value(), "PathSegment lets a dot segment through");
  } else {
    FUZZ_CHECK(segment.has_value(), "PathSegment refuses an identifier");
    FUZZ_CHECK(unescape(*segment, isSegmentChar, false) == std::string(s),
               "PathSegment is not canonical or does not decode back");
  }
  return 0;
}
