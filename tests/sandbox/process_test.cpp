// RunProgram: the child sees only the environment and input it is given,
// and a program that overruns its time is killed.
#include "support/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace ravlo::test {
namespace {

// env prints the environment it was started with, so an exact match shows that nothing is
// inherited from the test process.
TEST(RunProgram, ChildSeesExactlyTheGivenEnvironment) {
  ProgramResult r = RunProgram(
      {.path = "/usr/bin/env", .env = {{"A", "1"}, {"B", "two words"}}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "A=1\nB=two words\n");
}

TEST(RunProgram, InputOutputAndExitStatus) {
  struct Case {
    const char* name;
    // An empty string and no value differ: with "" cat meets end of input at once and exits 0,
    // with nullopt its read fails and it exits 1.
    std::optional<std::string> input;
    int exit_code;
    std::string out;
  } cases[] = {
      {"text", "Y\nmore", 0, "Y\nmore"},
      {"empty input is end of input", "", 0, ""},
      {"closed input fails to read", std::nullopt, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult r = RunProgram({.path = "/bin/cat", .input = c.input});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(r.timed_out);
  }
  // The input is 1048576 bytes. If it were all written before any output was read, cat would block
  // on its full output pipe and both sides would wait for ever.
  ProgramResult big =
      RunProgram({.path = "/bin/cat", .input = std::string(1 << 20, 'x')});
  EXPECT_EQ(big.out.size(), 1u << 20) << "input and output larger than a pipe";
  ProgramResult err = RunProgram({.path = "/bin/ls", .args = {"/nonexistent"}});
  // Only a nonzero status is required, because the exact number for a missing file differs between
  // ls implementations.
  EXPECT_NE(err.exit_code, 0);
  EXPECT_NE(err.err.find("nonexistent"), std::string::npos);
}

TEST(RunProgram, OverrunningProgramIsKilled) {
  ProgramResult r = RunProgram({.path = "/bin/sleep",
                                .args = {"30"},
                                .timeout = std::chrono::milliseconds(200)});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  // A program ended by a signal has no exit status of its own, so exit_code holds -1 and signal
  // tells the cause.
  EXPECT_EQ(r.exit_code, -1);
}

TEST(RunProgram, MissingProgramIsReported) {
  ProgramResult r = RunProgram({.path = "/nonexistent/program"});
  // A failed start is seen by the caller as a nonzero exit_code, not as an exception.
  EXPECT_NE(r.exit_code, 0);
}

}  // namespace
}  // namespace ravlo::test
