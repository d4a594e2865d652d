/*
 * Writes elapsed and calendar times as text. FormatDuration chooses the units by magnitude and
 * leaves the fraction to fixed, in integers throughout, so no digit is lost to rounding.
 * FormatLocalTime stands apart and relies on strftime.
 */
#include "provision/time_text.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ravlo::provision {
namespace {

// `v` in units of 10^-digits, as "int[.frac]" with trailing zeros dropped.
std::string fixed(std::uint64_t v, int digits) {
  std::uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string s = std::to_string(v / scale);
  std::uint64_t frac = v % scale;
  if (frac == 0) return s;
  // Filled from the right so that leading zeros survive: 1050 with 3 digits has the fraction
  // "050", which ends as "1.05".
  std::string f(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, frac /= 10) {
    f[static_cast<std::size_t>(i)] = static_cast<char>('0' + frac % 10);
  }
  while (!f.empty() && f.back() == '0') f.pop_back();
  return s + "." + f;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  const std::int64_t n = d.count();
  if (n == 0) return "0s";
  std::string sign = n < 0 ? "-" : "";
  // The magnitude of INT64_MIN still fits an unsigned 64-bit value.
  const std::uint64_t u =
      n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  if (u < 1'000) return sign + std::to_string(u) + "ns";
  if (u < 1'000'000) return sign + fixed(u, 3) + "\u00b5s";
  if (u < 1'000'000'000) return sign + fixed(u, 6) + "ms";
  // 3605 seconds give 1 hour, 60 % 60 = 0 minutes and 5 seconds left: "1h0m5s".
  const std::uint64_t hours = u / 3'600'000'000'000;
  const std::uint64_t minutes = u / 60'000'000'000 % 60;
  std::string out = sign;
  if (hours > 0) out += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  return out + fixed(u % 60'000'000'000, 9) + "s";
}

std::string FormatLocalTime(const std::tm& t) {
  char buf[64];
  // On 0 the buffer's contents are unspecified, so an empty string is returned instead.
  if (std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &t) == 0) return "";
  return buf;
}

}  // namespace ravlo::provision
