/*
 * Pins the exact text made from durations and from broken-down local times, including signs,
 * units, trimmed fractions and zero padding.
 */
#include "provision/time_text.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace ravlo::provision {
namespace {

using std::chrono::nanoseconds;

// Below a second one unit carries the fraction, so 1250 ns is 1.25µs. From a minute up the smaller
// units stay even when zero: 3605 s is 1h0m5s.
TEST(FormatDuration, LargestUnitFirstWithTrimmedFraction) {
  struct Case {
    std::int64_t ns;
    const char* text;
  } cases[] = {
      {0, "0s"},
      {40, "40ns"},
      {1'250, "1.25\u00b5s"},
      {999'999, "999.999\u00b5s"},
      {850'000'000, "850ms"},
      {1'000'000, "1ms"},
      {1'500'000'000, "1.5s"},
      {1'000'000'001, "1.000000001s"},
      {3'500'000'000, "3.5s"},
      {242'000'000'000, "4m2s"},
      {60'000'000'000, "1m0s"},
      {3'605'000'000'000, "1h0m5s"},
      {-1'500'000'000, "-1.5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ns);
    EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.text);
  }
}

TEST(FormatLocalTime, PadsEveryField) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so these two fields give 2026/01.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(FormatLocalTime(t), "2026/01/02 03:04:05");
}

}  // namespace
}  // namespace ravlo::provision
