#include "provision/run_context.hpp"

#include <gtest/gtest.h>

#include "provision/time_text.hpp"
#include "support/scoped_env.hpp"

namespace ravlo::provision {
namespace {

// The process's local time follows TZ as it stands when it is read.
TEST(ProcessClocks, LocalTimeFollowsTZ) {
  const auto at = std::chrono::system_clock::time_point(
      std::chrono::seconds(1'700'000'000));
  const Clocks clocks = ProcessClocks();
  struct Case {
    const char* tz;
    const char* text;
    long offset;
  } cases[] = {
      {"Europe/Copenhagen", "2023/11/14 23:13:20", 3600},
      {"UTC", "2023/11/14 22:13:20", 0},
      {"America/New_York", "2023/11/14 17:13:20", -5 * 3600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    test::ScopedEnv env;
    env.Set("TZ", c.tz);
    const std::tm local = clocks.local(at);
    EXPECT_EQ(FormatLocalTime(local), c.text);
    EXPECT_EQ(local.tm_gmtoff, c.offset);
  }
}

}  // namespace
}  // namespace ravlo::provision
