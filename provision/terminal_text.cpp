/*
 * Escapes text in one pass from left to right. TerminalSafe copies each run of plain ASCII whole,
 * then settles one control character, UTF-8 sequence or stray byte and goes back to looking for a
 * run. Each round moves the index forward, so the loop ends.
 */
#include "provision/terminal_text.hpp"

#include "internal/text/utf8.hpp"

namespace ravlo::provision {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool isPlainAscii(unsigned char c) {
  return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n';
}

bool isHidden(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

void appendCodePoint(std::string& out, char32_t cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() &&
           isPlainAscii(static_cast<unsigned char>(text[run]))) {
      ++run;
    }
    out.append(text, i, run - i);
    i = run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      appendCodePoint(out, c);
      ++i;
      continue;
    }
    const std::size_t n = internal::Utf8SequenceLength(text, i);
    // Just one byte is used up, so the next is judged afresh: 0xFF before "A" gives \xffA.
    if (n == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    const char32_t cp = internal::Utf8CodePoint(text, i, n);
    if (isHidden(cp)) {
      appendCodePoint(out, cp);
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace ravlo::provision
