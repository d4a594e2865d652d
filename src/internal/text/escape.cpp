/*
 * Builds URL text byte by byte: bytes on an allow list are copied, the others go through percent.
 * The two writers differ in their lists and in the space, "+" in a query but %20 in a path.
 * Neither recognises existing escapes, so "%" always becomes %25.
 */
#include "internal/text/escape.hpp"

#include <string>

namespace ravlo::internal {
namespace {

// curl_easy_escape writes %20 for a space and escapes ~, and nothing in
// libcurl escapes a path segment, so both are done here.
constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
}

bool isSegmentChar(unsigned char c) {
  if (isUnreserved(c)) return true;
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
      return true;
    default:
      return false;
  }
}

void percent(std::string& out, unsigned char c) {
  out += '%';
  // The unsigned byte keeps both indexes within 0 to 15: 0xE9 gives "E", then "9".
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

}  // namespace

std::string QueryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      percent(out, c);
    }
  }
  return out;
}

Result<std::string> PathSegment(std::string_view id) {
  // Dots are unreserved, so the loop below would pass both unchanged.
  if (id == "." || id == "..") {
    return Fail("invalid identifier \"" + std::string(id) +
                    "\": it is not a path segment",
                ErrorKind::kInvalid);
  }
  std::string out;
  out.reserve(id.size() * 3);
  for (unsigned char c : id) {
    if (isSegmentChar(c)) {
      out += static_cast<char>(c);
    } else {
      percent(out, c);
    }
  }
  return out;
}

}  // namespace ravlo::internal
