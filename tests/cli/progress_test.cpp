// The progress line: drawn on standard error when it is a terminal (a
// pseudo-terminal here), redrawn in place and cleared at the end; nothing
// of it when standard error is a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "cli/run_ravlo.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

constexpr const char* kClear = "\r\x1b[K";

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joins held long enough for the line to be drawn a few times.
    server_ = std::make_unique<Sandbox>(SandboxOptions{
        .users = 4, .script_file = dir_.write("s.json", HeldJoins(150))});
    ASSERT_TRUE(server_->running());
    roster_ = dir_.write("roster.txt", GeneratedRoster(4));
  }

  // Runs the enrolment with standard error on `err`; its standard output.
  std::string Enrol(int err) {
    ChildProcess run;
    EXPECT_TRUE(StartRavlo(
        run, *server_,
        {"enrol", "--group", "Brenlo students", "--jobs", "1", roster_}, err));
    ProgramResult r = run.Finish(std::chrono::seconds(30));
    EXPECT_EQ(r.exit_code, 0);
    return std::move(r.out);
  }

  TempDir dir_;
  std::unique_ptr<Sandbox> server_;
  std::string roster_;
};

std::string Drain(int fd) {
  std::string all;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 200) > 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  return all;
}

TEST_F(Progress, OnATerminalOnly) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string out = Enrol(slave);
  close(slave);
  const std::string shown = Drain(master);
  close(master);
  EXPECT_TRUE(out.starts_with("enrolled 4,")) << out;
  // Drawn in place, with the count of the total, and cleared last.
  EXPECT_NE(shown.find(kClear), std::string::npos) << shown;
  EXPECT_NE(shown.find("/4 addresses"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with(kClear)) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line, redrawn";

  const std::string file = dir_.write("err.txt", "");
  const int err = open(file.c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_TRUE(Enrol(err).starts_with("enrolled 4,"));
  close(err);
  EXPECT_EQ(ReadFile(file), "");
}

}  // namespace
}  // namespace ravlo::test
