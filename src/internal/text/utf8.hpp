// UTF-8 sequences, for the writers that copy valid text and escape the rest.
#pragma once

#include <cstddef>
#include <string_view>

namespace ravlo::internal {

// Length of the valid UTF-8 sequence of two to four bytes that starts at
// s[i], or 0 (ASCII included). Overlong forms, surrogates and code points
// past U+10FFFF are invalid.
[[nodiscard]] constexpr std::size_t Utf8SequenceLength(std::string_view s,
                                                       std::size_t i) noexcept {
  const auto b = [&](std::size_t k) {
    return static_cast<unsigned char>(s[i + k]);
  };
  const unsigned char c = b(0);
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(1) < lo || b(1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  }
  return n;
}

// The code point of the valid sequence of `n` bytes at s[i].
[[nodiscard]] constexpr char32_t Utf8CodePoint(std::string_view s,
                                               std::size_t i,
                                               std::size_t n) noexcept {
  const auto c = static_cast<unsigned char>(s[i]);
  char32_t cp = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
  for (std::size_t k = 1; k < n; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  return cp;
}

}  // namespace ravlo::internal
