#include "internal/json/wide_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ravlo::internal::json {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where a number token may start and end; anything else next to it makes it
// part of something that is not JSON, which is left for the parser to refuse.
bool beforeToken(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '[' ||
         c == '{' || c == ',' || c == ':';
}
bool afterToken(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ']' ||
         c == '}' || c == ',';
}

bool numberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// A number as the JSON grammar has it, split into its parts.
struct NumberToken {
  bool negative = false;
  std::string_view whole;     // the digits before the point
  std::string_view fraction;  // after it, possibly empty
  bool hasFraction = false;
  bool hasExponent = false;
  std::int64_t exponent = 0;  // saturated far beyond any double
};

bool readNumber(std::string_view t, NumberToken& n) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') {
    n.negative = true;
    ++i;
  }
  const std::size_t w = i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && isDigit(t[i])) ++i;
  }
  if (i == w) return false;
  n.whole = t.substr(w, i - w);
  if (i < t.size() && t[i] == '.') {
    const std::size_t f = ++i;
    while (i < t.size() && isDigit(t[i])) ++i;
    if (i == f) return false;
    n.hasFraction = true;
    n.fraction = t.substr(f, i - f);
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) minus = t[i++] == '-';
    const std::size_t e = i;
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    while (i < t.size() && isDigit(t[i])) {
      n.exponent = std::min(kCap, n.exponent * 10 + (t[i] - '0'));
      ++i;
    }
    if (i == e) return false;
    if (minus) n.exponent = -n.exponent;
    n.hasExponent = true;
  }
  return i == t.size();
}

// The power of ten of the first significant digit, or nothing for zero.
std::optional<std::int64_t> magnitude(const NumberToken& n) {
  const std::size_t lead = n.whole.find_first_not_of('0');
  if (lead != std::string_view::npos) {
    return static_cast<std::int64_t>(n.whole.size() - lead - 1) + n.exponent;
  }
  const std::size_t first = n.fraction.find_first_not_of('0');
  if (first == std::string_view::npos) return std::nullopt;
  return n.exponent - static_cast<std::int64_t>(first) - 1;
}

enum class Kind { kFits, kWideInteger, kOutOfRange };

struct Replacement {
  std::size_t begin, end;
  Kind kind;
  double value;  // the nearest double, for a wide integer
};

// What the parser makes of the token, and its value where it matters.
Kind classify(std::string_view t, const NumberToken& n, double& value) {
  if (!n.hasFraction && !n.hasExponent) {
    // 18 digits always fit; beyond, int64 and, when positive, uint64 do.
    if (n.whole.size() <= 18) return Kind::kFits;
    const char* end = t.data() + t.size();
    std::int64_t i;
    if (std::from_chars(t.data(), end, i).ec == std::errc()) return Kind::kFits;
    std::uint64_t u;
    if (!n.negative && std::from_chars(t.data(), end, u).ec == std::errc()) {
      return Kind::kFits;
    }
  } else if (auto m = magnitude(n); !m || *m < 308) {
    return Kind::kFits;  // below 1e308, or an underflow the parser reads as 0
  }
  // At 1e308 or more, or an integer beyond 64 bits: from_chars rounds as the
  // parser does and fails only past the largest finite double.
  const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
  if (r.ec != std::errc()) return Kind::kOutOfRange;
  return n.hasFraction || n.hasExponent ? Kind::kFits : Kind::kWideInteger;
}

void appendDouble(std::string& out, double d) {
  // The scientific form always reads as a double, never as an integer.
  char buf[32];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  out.append(buf, r.ptr);
}

}  // namespace

std::optional<WideNumbers> RewriteWideNumbers(std::string_view json) {
  std::vector<Replacement> found;
  std::vector<double> large;  // finite magnitudes from 1e308 up
  const std::size_t n = json.size();
  for (std::size_t i = 0; i < n;) {
    const char c = json[i];
    if (c == '"') {
      for (++i; i < n && json[i] != '"'; ++i) {
        if (json[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (!numberChar(c)) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < n && numberChar(json[i])) ++i;
    if ((begin > 0 && !beforeToken(json[begin - 1])) ||
        (i < n && !afterToken(json[i]))) {
      continue;
    }
    const std::string_view t = json.substr(begin, i - begin);
    NumberToken number;
    if (!readNumber(t, number)) continue;
    double value = 0;
    const Kind kind = classify(t, number, value);
    if (kind != Kind::kOutOfRange && std::fabs(value) >= 1e308) {
      large.push_back(std::fabs(value));
    }
    if (kind != Kind::kFits) {
      found.push_back({begin, i, kind, value});
    }
  }
  if (found.empty()) return std::nullopt;

  WideNumbers out{{}, std::numeric_limits<double>::infinity()};
  if (std::any_of(found.begin(), found.end(), [](const Replacement& r) {
        return r.kind == Kind::kOutOfRange;
      })) {
    out.outOfRange = std::numeric_limits<double>::max();
    while (std::find(large.begin(), large.end(), out.outOfRange) !=
           large.end()) {
      out.outOfRange = std::nextafter(out.outOfRange, 0.0);
    }
  }
  out.text.reserve(json.size() + found.size() * 24);
  std::size_t copied = 0;
  for (const Replacement& r : found) {
    out.text.append(json, copied, r.begin - copied);
    if (r.kind == Kind::kWideInteger) {
      appendDouble(out.text, r.value);
    } else {
      const bool negative = json[r.begin] == '-';
      appendDouble(out.text, negative ? -out.outOfRange : out.outOfRange);
    }
    copied = r.end;
  }
  out.text.append(json, copied);
  return out;
}

}  // namespace ravlo::internal::json
