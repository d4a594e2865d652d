/*
 * Tests Timestamp together with its RFC 3339 formatter and parser. Tables of instants go through
 * both directions, then through formatting that must fail, other accepted spellings and malformed
 * texts. The last tests compare Timestamp::Now with the system clock under several TZ values and
 * check how FromUnix normalizes nanoseconds. TZ is process-wide state, so ZoneGuard changes it for
 * one loop pass at a time.
 */
#include "internal/text/rfc3339.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace ravlo::internal {
namespace {

constexpr std::int64_t kYear9999End = 253402300799;  // 9999-12-31T23:59:59Z
constexpr std::int64_t kYear0Start = -62167219200;   // 0000-01-01T00:00:00Z
// 31622400 seconds after kYear0Start, which is 366 days: year 0 counts as a leap year.
constexpr std::int64_t kYear1Start = -62135596800;   // 0001-01-01T00:00:00Z

struct Instant {
  // Seconds are rounded down and nanos count forward from them, so one nanosecond before the epoch
  // is -1 with 999999999.
  std::int64_t unix;
  std::int32_t nanos;
  // Seconds east of UTC. The text shows local time, so 1700000000 (22:13:20Z) at 7200 reads
  // 00:13:20+02:00 on the next day.
  std::int32_t offset;
  const char* text;
};

// Canonical forms: each formats to `text` and parses back to the same
// instant and offset.
constexpr Instant kCanonical[] = {
    {kYear1Start, 0, 0, "0001-01-01T00:00:00Z"},
    {0, 0, 0, "1970-01-01T00:00:00Z"},
    {-1, 999999999, 0, "1969-12-31T23:59:59.999999999Z"},
    {1700000000, 500000000, 0, "2023-11-14T22:13:20.5Z"},
    {1700000000, 120000000, 0, "2023-11-14T22:13:20.12Z"},
    {1700000000, 1, 0, "2023-11-14T22:13:20.000000001Z"},
    {1700000000, 123456789, 7200, "2023-11-15T00:13:20.123456789+02:00"},
    {1700000000, 0, -(5 * 3600 + 30 * 60), "2023-11-14T16:43:20-05:30"},
    {1700000000, 0, 23 * 3600 + 59 * 60, "2023-11-15T22:12:20+23:59"},
    {951782400, 0, 0, "2000-02-29T00:00:00Z"},
    {kYear9999End, 999999999, 0, "9999-12-31T23:59:59.999999999Z"},
    {kYear9999End + 1, 0, -3600, "9999-12-31T23:00:00-01:00"},
    {kYear0Start, 0, 0, "0000-01-01T00:00:00Z"},
    {kYear0Start - 1, 0, 3600, "0000-01-01T00:59:59+01:00"},
    {kYear0Start + 59 * 86400, 0, 0, "0000-02-29T00:00:00Z"},  // leap year
};

TEST(Rfc3339, FormatsAndParsesCanonicalForms) {
  for (const Instant& c : kCanonical) {
    SCOPED_TRACE(c.text);
    const Timestamp t = Timestamp::FromUnix(c.unix, c.nanos, c.offset);
    auto text = FormatRFC3339(t);
    ASSERT_TRUE(text.has_value()) << text.error().text();
    EXPECT_EQ(*text, c.text);
    auto parsed = ParseRFC3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(*parsed, t);
    // The fields are compared one by one as well, so a failure shows which of them differs.
    EXPECT_EQ(parsed->unixSeconds(), c.unix);
    EXPECT_EQ(parsed->nanos(), c.nanos);
    EXPECT_EQ(parsed->offsetSeconds(), c.offset);
  }
}

TEST(Rfc3339, UnsetIsTheFirstInstantOfYearOne) {
  const Timestamp unset;
  EXPECT_TRUE(unset.isZero());
  EXPECT_EQ(unset.unixSeconds(), kYear1Start);
  EXPECT_EQ(FormatRFC3339(unset).value(), "0001-01-01T00:00:00Z");
  // The offset plays no part in isZero, but a single nanosecond past the instant makes it false.
  EXPECT_TRUE(Timestamp::FromUnix(kYear1Start, 0, 3600).isZero());
  EXPECT_FALSE(Timestamp::FromUnix(kYear1Start, 1).isZero());
}

TEST(Rfc3339, FormatFailsOutsideYearsZeroTo9999AndForDayLongOffsets) {
  // The year is judged at the timestamp's own offset: the last second of 9999 UTC at +1 second is
  // already year 10000, and the first of year 0 at -60 falls before it. The INT64 rows would
  // overflow if the offset were simply added to the seconds.
  const Timestamp bad[] = {
      Timestamp::FromUnix(kYear9999End + 1, 0),
      Timestamp::FromUnix(kYear9999End, 0, 1),  // 10000 at its own offset
      Timestamp::FromUnix(kYear0Start - 1, 999999999),
      Timestamp::FromUnix(kYear0Start, 0, -60),
      Timestamp::FromUnix(INT64_MAX, 0, 3600),
      Timestamp::FromUnix(INT64_MIN, 0, -3600),
      Timestamp::FromUnix(0, 0, 24 * 3600),
      Timestamp::FromUnix(0, 0, -24 * 3600),
  };
  for (const Timestamp& t : bad) {
    SCOPED_TRACE(std::to_string(t.unixSeconds()) + " at " +
                 std::to_string(t.offsetSeconds()));
    // Text already in the buffer must survive a failed append, with no partial timestamp after it.
    std::string out = "kept";
    auto r = AppendRFC3339(out, t);
    ASSERT_FALSE(r.has_value());
    // Picks the expected message from the offset. 86400 and -86400 leave no remainder and are not
    // 0, so they expect "a day or more"; 0, 1, -60 and 3600 expect the year range.
    EXPECT_NE(r.error().text().find(t.offsetSeconds() % 86400 == 0 &&
                                            t.offsetSeconds() != 0
                                        ? "a day or more"
                                        : "outside 0 to 9999"),
              std::string::npos)
        << r.error().text();
    EXPECT_EQ(out, "kept");
  }
  EXPECT_EQ(FormatRFC3339(Timestamp::FromUnix(kYear9999End + 1, 0)).error(),
            Error("timestamp year 10000 is outside 0 to 9999"));
}

TEST(Rfc3339, ParsesOtherSpellingsOfAnInstant) {
  // Digits past the ninth are cut off, not rounded: .123456789999 gives 123456789 nanos. "-00:00"
  // is read as plain offset 0.
  constexpr Instant kCases[] = {
      {1700000000, 0, 0, "2023-11-14T22:13:20.000Z"},
      {1700000000, 0, 0, "2023-11-14T22:13:20-00:00"},
      {1700000000, 0, 0, "2023-11-14T22:13:20+00:00"},
      {1700000000, 123456789, 0, "2023-11-14T22:13:20.123456789999Z"},
      {1700000000, 100000000, 3600, "2023-11-14T23:13:20.1+01:00"},
  };
  for (const Instant& c : kCases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseRFC3339(c.text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    EXPECT_EQ(*parsed, Timestamp::FromUnix(c.unix, c.nanos, c.offset));
  }
}

TEST(Rfc3339, RejectsMalformedTexts) {
  // Leap second 60 is refused, as is 29 February in 1900, a century year not divisible by 400.
  // Bytes such as \xb0 are a digit with its high bit set, 0x30 + 0x80. That literal is split
  // because a hex escape would otherwise take in the digits after it.
  constexpr const char* kBad[] = {
      "",
      "2023-11-14",
      "2023-11-14T22:13:20",  // no zone
      "2023-11-14 22:13:20Z",
      "2023-11-14t22:13:20Z",
      "2023-11-14T22:13:20z",
      "2023-11-14T22:13Z",
      "23-11-14T22:13:20Z",
      "+2023-11-14T22:13:20Z",
      "20231-11-14T22:13:20Z",
      "2023-1-14T22:13:20Z",
      "2023-11-14T2:13:20Z",
      "2023-11-14T22:13:20.Z",
      "2023-11-14T22:13:20,5Z",
      "2023-11-14T22:13:20+0200",
      "2023-11-14T22:13:20+02",
      "2023-11-14T22:13:20+02:0",
      "2023-11-14T22:13:20+24:00",
      "2023-11-14T22:13:20+02:60",
      "2023-11-14T22:13:20Z ",
      "2023-11-14T22:13:20Zjunk",
      "2023-00-14T22:13:20Z",
      "2023-13-14T22:13:20Z",
      "2023-11-00T22:13:20Z",
      "2023-11-31T22:13:20Z",
      "2023-02-29T22:13:20Z",
      "1900-02-29T22:13:20Z",
      "2023-11-14T24:00:00Z",
      "2023-11-14T23:60:00Z",
      "2023-11-14T23:59:60Z",
      "2023-11-14T22:13:2aZ",
      // bytes next to the digits, and bytes past ASCII, in each part
      "2023-11-14T22:13:2:Z",
      "2023-11-14T22:13:/0Z",
      "2023-11-14T22:1:20Z",
      "2023-1/-14T22:13:20Z",
      "\xb0"
      "023-11-14T22:13:20Z",
      "2023-11-1\xb9T22:13:20Z",
      "2023-11-14T22:13:20.\xb1Z",
      "2023-11-14T22:13:20+0\xb2:00",
      "2023.11-14T22:13:20Z",
      "2023-11-14T22.13:20Z",
      "2023-11-14T22:13.20Z",
      "2023-11-14T22:13:20+02-00",
  };
  for (const char* s : kBad) {
    SCOPED_TRACE(s);
    auto parsed = ParseRFC3339(s);
    ASSERT_FALSE(parsed.has_value());
    // rfind from position 0 can match only at the start, so this checks a prefix.
    EXPECT_EQ(parsed.error().text().rfind("invalid RFC 3339 timestamp: ", 0),
              0u);
  }
}

// Sets TZ for one test and puts the previous value back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    // The old value is copied before setenv replaces it.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ; changing the variable alone need not affect later
    // local time conversions.
    tzset();
  }
  ~ZoneGuard() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    // Without this the C library could keep using the test's zone after the variable is back.
    tzset();
  }

 private:
  std::string old_;
};

TEST(Timestamp, NowCarriesTheLocalOffsetOfTz) {
  struct Zone {
    const char* tz;
    // Expected seconds east of UTC: "IST-5:30" gives 5 * 3600 + 30 * 60 = 19800.
    std::int32_t offset;
  };
  // POSIX zone strings, so no zone database is needed; their sign is the
  // opposite of the offset's.
  constexpr Zone kZones[] = {
      {"UTC0", 0}, {"IST-5:30", 19800}, {"EST5", -18000}, {"XYZ-14", 50400}};
  for (const Zone& z : kZones) {
    SCOPED_TRACE(z.tz);
    // Made inside the loop, so each zone is undone before the next is set.
    ZoneGuard guard(z.tz);
    // The clock Now reads: time() may lag it by a tick.
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    const std::int64_t before = t.tv_sec;
    const Timestamp now = Timestamp::Now();
    clock_gettime(CLOCK_REALTIME, &t);
    const std::int64_t after = t.tv_sec;
    EXPECT_EQ(now.offsetSeconds(), z.offset);
    // The two clock readings bracket Now, so the check holds even when a second boundary passes
    // between them.
    EXPECT_GE(now.unixSeconds(), before);
    EXPECT_LE(now.unixSeconds(), after);
    EXPECT_GE(now.nanos(), 0);
    EXPECT_LT(now.nanos(), 1000000000);
    auto text = FormatRFC3339(now);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(ParseRFC3339(*text).value().offsetSeconds(), z.offset);
  }
}

TEST(Timestamp, FromUnixCarriesNanosecondsOutOfRange) {
  // 1500000000 nanos carry one second, 10 to 11, and leave 500000000; -1 borrows one, giving 9 and
  // 999999999.
  EXPECT_EQ(Timestamp::FromUnix(10, 1500000000),
            Timestamp::FromUnix(11, 500000000));
  EXPECT_EQ(Timestamp::FromUnix(10, -1), Timestamp::FromUnix(9, 999999999));
}

}  // namespace
}  // namespace ravlo::internal
