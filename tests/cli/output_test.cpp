// A report that cannot be written (standard output on a full disk): one
// line on standard error, exit status 1, and an enrolment that starts no
// new address and gives its counts on standard error instead.
#include <gtest/gtest.h>

#include <regex>

#include "cli/run_ravlo.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

constexpr const char* kCannotWrite =
    "ravlo: cannot write to standard output: No space left on device\n";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

TEST(UnwritableOutput, EndsTheRunWithOneLineAndStatusOne) {
  TempDir dir;
  Sandbox server({.users = 20});
  ASSERT_TRUE(server.running());
  // Every address that ends writes a line, so the first to end meets the
  // failure, whatever order they end in: text reports only what was not
  // enrolled, so its roster is of addresses nobody has.
  std::string nobody;
  for (int i = 0; i < 20; ++i) {
    nobody += "nobody" + std::to_string(i) + "@nowhere.example\n";
  }
  const std::string unknown = dir.write("unknown.txt", nobody);
  const std::string roster =
      dir.write("roster.txt", "nobody@nowhere.example\n" + GeneratedRoster(19));
  constexpr std::size_t kJobs = 2;
  const std::string jobs = std::to_string(kJobs);
  struct Case {
    std::vector<std::string> args;
    bool enrol;
  } cases[] = {
      {{"users", "list"}, false},
      {{"groups", "list", "-o", "json"}, false},
      {{"enrol", "--group", "Brenlo students", "--jobs", jobs, unknown}, true},
      {{"enrol", "--group", "Brenlo students", "--jobs", jobs, "-o", "json",
        roster},
       true},
  };
  std::size_t joins = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProgramResult r =
        RunProgram({.path = RavloPath(),
                    .args = c.args,
                    .env = server.AppEnvironment("student@brenlo.example"),
                    .outputFile = "/dev/full"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with(kCannotWrite)) << r.err;
    EXPECT_EQ(Count(r.err, "cannot write"), 1u) << r.err;
    if (!c.enrol) {
      EXPECT_EQ(r.err, kCannotWrite);
      continue;
    }
    // The counts, as text, on standard error, with the addresses that
    // were never begun; those in flight at the failure end and count.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.err, m,
        std::regex("\nenrolled ([0-9]+), not found ([0-9]+), refused 0, "
                   "invalid 0, failed 0, not started ([0-9]+) in "
                   "[0-9.]+ s\n$")))
        << r.err;
    const std::size_t enrolled = std::stoul(m[1]);
    EXPECT_EQ(enrolled + std::stoul(m[2]) + std::stoul(m[3]), 20u);
    const std::size_t now = Requests(server.stats(), "PUT");
    EXPECT_EQ(now - joins, enrolled);
    EXPECT_LE(enrolled + std::stoul(m[2]), 2 * kJobs)
        << "no new address after the failure";
    joins = now;
  }
}

}  // namespace
}  // namespace ravlo::test
