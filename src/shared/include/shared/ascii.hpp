// ASCII text handling: letter case, for the places where the wire says
// "letters compared without regard to case" (header names, JSON keys, host
// names), and trimming. Locale-free on purpose: std::tolower and
// std::isspace would treat other bytes differently under some locales.
#pragma once

#include <string>
#include <string_view>

namespace ravlo::internal {

[[nodiscard]] constexpr char AsciiLower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr bool EqualsIgnoringCase(std::string_view a,
                                                std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

[[nodiscard]] inline std::string AsciiLowered(std::string s) {
  for (char& c : s) c = AsciiLower(c);
  return s;
}

// `s` without the bytes of `chars` at either end. The caller names the set,
// since what counts as space differs: a header value, an environment list
// and a roster's lines each have their own.
[[nodiscard]] constexpr std::string_view TrimmedOf(
    std::string_view s, std::string_view chars) noexcept {
  const std::size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

}  // namespace ravlo::internal
