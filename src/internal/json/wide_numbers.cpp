#include "internal/json/wide_numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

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

// The marker is the first of these that no number of the text equals: short
// literals, so that the copy is never much longer than the text.
constexpr std::string_view kMarkers[] = {
    "1e308", "9e307", "8e307", "7e307", "6e307", "5e307", "4e307",
    "3e307", "2e307", "1e307", "9e306", "8e306", "7e306", "6e306",
    "5e306", "4e306", "3e306", "2e306", "1e306", "9e305", "8e305",
    "7e305", "6e305", "5e305", "4e305", "3e305", "2e305", "1e305"};
constexpr int kMarkerFloor = 305;  // the power of ten of the smallest
static_assert(std::size(kMarkers) <= 32);

double markerValue(std::size_t k) {
  double v = 0;
  std::from_chars(kMarkers[k].data(), kMarkers[k].data() + kMarkers[k].size(),
                  v);
  return v;
}

// What the parser makes of the token, and its value where it may equal a
// marker or must be written anew.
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
  } else if (auto m = magnitude(n); !m || *m < kMarkerFloor) {
    return Kind::kFits;  // below the markers, or an underflow read as 0
  }
  // From_chars rounds as the parser does and fails only past the largest
  // finite double.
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

// Calls `f(begin, end, kind, value)` for each number token outside strings.
// Nothing is kept per number, so a text made of such numbers costs no more
// than its copy.
template <class F>
void forEachNumber(std::string_view json, F f) {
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
    f(begin, i, kind, value);
  }
}

}  // namespace

std::optional<WideNumbers> RewriteWideNumbers(std::string_view json) {
  bool wide = false, outOfRange = false;
  std::uint32_t taken = 0;  // the markers that a number of the text equals
  forEachNumber(json, [&](std::size_t, std::size_t, Kind kind, double value) {
    wide = wide || kind == Kind::kWideInteger;
    outOfRange = outOfRange || kind == Kind::kOutOfRange;
    if (kind != Kind::kOutOfRange && value != 0) {
      for (std::size_t k = 0; k < std::size(kMarkers); ++k) {
        if (std::fabs(value) == markerValue(k)) taken |= std::uint32_t{1} << k;
      }
    }
  });
  if (!wide && !outOfRange) return std::nullopt;
  std::size_t marker = 0;
  while (marker < std::size(kMarkers) && (taken >> marker & 1) != 0) ++marker;
  // A text that holds every marker keeps the parser's failure.
  if (outOfRange && marker == std::size(kMarkers)) return std::nullopt;

  WideNumbers out{{}, std::numeric_limits<double>::infinity()};
  if (outOfRange) out.outOfRange = markerValue(marker);
  out.text.reserve(json.size() + json.size() / 4 + 64);
  std::size_t copied = 0;
  forEachNumber(
      json, [&](std::size_t begin, std::size_t end, Kind kind, double value) {
        if (kind == Kind::kFits) return;
        out.text.append(json, copied, begin - copied);
        if (kind == Kind::kWideInteger) {
          appendDouble(out.text, value);
        } else {
          if (json[begin] == '-') out.text += '-';
          out.text += kMarkers[marker];
        }
        copied = end;
      });
  out.text.append(json, copied);
  return out;
}

}  // namespace ravlo::internal::json
