#include "internal/text/rfc3339.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "internal/text/civil.hpp"

namespace ravlo::internal {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int32_t kMaxOffset = 24 * 3600;  // exclusive

void appendDigits(std::string& out, std::int64_t v, int width) {
  char buf[24];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// The two ASCII digits at `p` as a number, or -1 when either is no digit.
int twoDigits(const char* p) {
  const unsigned tens = static_cast<unsigned char>(p[0]) - unsigned{'0'};
  const unsigned ones = static_cast<unsigned char>(p[1]) - unsigned{'0'};
  return tens > 9 || ones > 9 ? -1 : static_cast<int>(tens * 10 + ones);
}

// Eight bytes at `p`, the first in the lowest byte.
std::uint64_t eightBytes(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
  return w;
}

// Whether `w` holds the bytes of `pattern` where `fixed` selects them and an
// ASCII digit in each byte that `digits` selects: eight bytes checked at
// once (after the XOR a digit is 0 to 9, which adding 0x76 keeps below
// 0x80; the lowest byte that is no digit gets no carry from below).
bool matches(std::uint64_t w, std::uint64_t digits, std::uint64_t fixed,
             std::uint64_t pattern) {
  constexpr std::uint64_t kZeros = 0x3030303030303030;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t d = (w ^ kZeros) & digits;
  return (((d + 0x7676767676767676) | d) & kHigh) == 0 &&
         (w & fixed) == pattern;
}

// 10 to the power of nine less the number of fraction digits read.
constexpr std::int32_t kScale[] = {
    1000000000, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};

int digitAt(const char* p) { return static_cast<unsigned char>(*p) - '0'; }
int twoAt(const char* p) { return digitAt(p) * 10 + digitAt(p + 1); }

std::unexpected<Error> invalid(const char* why) {
  return Fail(std::string("invalid RFC 3339 timestamp: ") + why);
}

}  // namespace

Result<void> AppendRFC3339(std::string& out, const Timestamp& t) {
  const std::int32_t offset = t.offsetSeconds();
  if (offset <= -kMaxOffset || offset >= kMaxOffset) {
    return Fail("timestamp offset of " + std::to_string(offset) +
                " seconds is a day or more");
  }
  std::int64_t local = 0;
  if (__builtin_add_overflow(t.unixSeconds(), offset, &local)) {
    return Fail("timestamp year is outside 0 to 9999");
  }
  std::int64_t days = local / kSecondsPerDay;
  std::int64_t secondOfDay = local % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  if (date.year < 0 || date.year > 9999) {
    return Fail("timestamp year " + std::to_string(date.year) +
                " is outside 0 to 9999");
  }
  appendDigits(out, date.year, 4);
  out += '-';
  appendDigits(out, date.month, 2);
  out += '-';
  appendDigits(out, date.day, 2);
  out += 'T';
  appendDigits(out, secondOfDay / 3600, 2);
  out += ':';
  appendDigits(out, secondOfDay / 60 % 60, 2);
  out += ':';
  appendDigits(out, secondOfDay % 60, 2);
  if (std::int32_t nanos = t.nanos(); nanos != 0) {
    int width = 9;
    while (nanos % 10 == 0) {
      nanos /= 10;
      --width;
    }
    out += '.';
    appendDigits(out, nanos, width);
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    const std::int32_t minutes = (offset < 0 ? -offset : offset) / 60;
    out += offset < 0 ? '-' : '+';
    appendDigits(out, minutes / 60, 2);
    out += ':';
    appendDigits(out, minutes % 60, 2);
  }
  return {};
}

Result<std::string> FormatRFC3339(const Timestamp& t) {
  std::string out;
  if (auto r = AppendRFC3339(out, t); !r) return std::unexpected(r.error());
  return out;
}

Result<Timestamp> ParseRFC3339(std::string_view s) {
  // The head has one layout, so one length check covers all of its reads,
  // and its bytes are checked eight at a time: "YYYY-MM-", "DDThh:mm" and
  // "hh:mm:ss" (which overlaps the second).
  if (s.size() < 19 ||
      !matches(eightBytes(s.data()), 0x00FFFF00FFFFFFFF, 0xFF0000FF00000000,
               0x2D00002D00000000) ||
      !matches(eightBytes(s.data() + 8), 0xFFFF00FFFF00FFFF, 0x0000FF0000FF0000,
               0x00003A0000540000) ||
      !matches(eightBytes(s.data() + 11), 0xFFFF00FFFF00FFFF,
               0x0000FF0000000000, 0x00003A0000000000)) {
    return invalid("not of the form YYYY-MM-DDThh:mm:ss");
  }
  const char* p = s.data();
  const int year = twoAt(p) * 100 + twoAt(p + 2);
  const int month = twoAt(p + 5), day = twoAt(p + 8);
  const int hour = twoAt(p + 11), minute = twoAt(p + 14);
  const int second = twoAt(p + 17);
  if (month < 1 || month > 12) return invalid("month out of range");
  if (day < 1 || day > DaysInMonth(year, month)) {
    return invalid("day out of range");
  }
  if (hour > 23) return invalid("hour out of range");
  if (minute > 59) return invalid("minute out of range");
  if (second > 59) return invalid("second out of range");

  std::size_t pos = 19;
  std::int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    const std::size_t nine = std::min(s.size(), start + 9);
    while (pos < nine && s[pos] >= '0' && s[pos] <= '9') {
      nanos = nanos * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start) return invalid("no digits after the decimal point");
    nanos *= kScale[pos - start];
    // Digits past the ninth are read and dropped.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
  }

  std::int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int oh = pos + 6 <= s.size() ? twoDigits(p + pos + 1) : -1;
    const int om = oh >= 0 ? twoDigits(p + pos + 4) : -1;
    if (om < 0 || s[pos + 3] != ':') {
      return invalid("offset not of the form ±hh:mm");
    }
    if (oh > 23 || om > 59) return invalid("offset out of range");
    offset = (oh * 60 + om) * 60 * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return invalid("missing zone offset");
  }
  if (pos != s.size()) return invalid("extra text after the zone offset");

  const std::int64_t local = DaysFromCivil(year, month, day) * kSecondsPerDay +
                             hour * 3600 + minute * 60 + second;
  return Timestamp::FromUnix(local - offset, nanos, offset);
}

}  // namespace ravlo::internal
