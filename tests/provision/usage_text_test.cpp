#include "provision/usage_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "provision/settings.hpp"

namespace ravlo::provision {
namespace {

// Each program's help gives the exit statuses it really has: app-byid goes
// on after a failed lookup, so only an unwritable report makes it exit 1.
TEST(UsageText, GivesEachProgramsExitStatuses) {
  struct Case {
    const char* program;
    Variant variant;
    const char* statuses;
  } cases[] = {
      {"app", App(),
       "Exit status: 0 at the end of a run, 1 when the user lookup fails or\n"
       "standard output cannot be written (the run ends there, with a line "
       "on\nstandard error), 2 for missing or malformed settings.\n"},
      {"app-byid", AppByID(),
       "Exit status: 0 at the end of a run, 1 when standard output cannot be\n"
       "written (the run ends there, with a line on standard error), 2 for "
       "missing\nor malformed settings.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string text = UsageText(c.program, c.variant);
    EXPECT_TRUE(text.starts_with(std::string("usage: ") + c.program + "\n"));
    EXPECT_TRUE(text.ends_with(c.statuses)) << text;
    for (const SettingRow& setting : kSettings) {
      EXPECT_NE(text.find(std::string("\n  ") + setting.name + " "),
                std::string::npos)
          << setting.name;
    }
  }
}

}  // namespace
}  // namespace ravlo::provision
