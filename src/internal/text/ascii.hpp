// ASCII letter case, for the places where the wire says "letters compared
// without regard to case": header names, JSON keys, host names. Locale-free
// on purpose: std::tolower would fold other bytes under some locales.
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

}  // namespace ravlo::internal
