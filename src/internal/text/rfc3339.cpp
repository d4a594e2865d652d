#include "internal/text/rfc3339.hpp"

#include <cstdint>
#include <cstdio>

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

// Reads exactly `width` ASCII digits at `pos`.
bool readDigits(std::string_view s, std::size_t pos, int width, int& value) {
  if (pos + static_cast<std::size_t>(width) > s.size()) return false;
  value = 0;
  for (int i = 0; i < width; ++i) {
    const char c = s[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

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
  int year, month, day, hour, minute, second;
  if (!readDigits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' ||
      !readDigits(s, 5, 2, month) || s[7] != '-' || !readDigits(s, 8, 2, day) ||
      s[10] != 'T' || !readDigits(s, 11, 2, hour) || s[13] != ':' ||
      !readDigits(s, 14, 2, minute) || s[16] != ':' ||
      !readDigits(s, 17, 2, second)) {
    return invalid("not of the form YYYY-MM-DDThh:mm:ss");
  }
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
    std::int32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return invalid("no digits after the decimal point");
  }

  std::int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!readDigits(s, pos + 1, 2, oh) || pos + 3 >= s.size() ||
        s[pos + 3] != ':' || !readDigits(s, pos + 4, 2, om)) {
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
