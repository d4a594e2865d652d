// Ctrl-C in the middle of an enrolment whose requests the stand-in holds
// back: no new address is started, those in flight end and are reported,
// and the summary covers them; a second Ctrl-C ends the run at once, in
// any phase and whatever standard output does. Each signal after the
// first is sent once the first is acknowledged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/run_ravlo.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

using nlohmann::json;
using std::chrono::seconds;

struct Report {
  std::size_t addresses = 0;
  std::size_t enrolled = 0;
  json summary;
};

Report Read(const std::string& out) {
  Report r;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const json j = json::parse(line);
    if (j.contains("summary")) {
      r.summary = j;
      continue;
    }
    ++r.addresses;
    r.enrolled += j["outcome"] == "enrolled";
  }
  return r;
}

// Holds the group list back for `ms`, then answers it.
std::string HeldGroups(int ms) {
  return R"([{"method": "GET", "path": "/admin/groups/", "delay_ms": )" +
         std::to_string(ms) + R"(, "json": {"groups": [
           {"name": "Brenlo students", "id": ")" +
         kStudentsGroup + R"("}]}}])";
}

const std::vector<std::string> kArgs = {
    "enrol", "--group", "Brenlo students", "--jobs", "2", "-o", "json"};

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    roster_ = dir_.write("roster.txt", GeneratedRoster(20));
  }

  void Serve(const std::string& script) {
    server_ = std::make_unique<Sandbox>(SandboxOptions{
        .users = 20, .script_file = dir_.write("s.json", script)});
    ASSERT_TRUE(server_->running());
  }
  // Starts the enrolment of 20 addresses, 2 at a time, standard error on
  // err_.
  void Start(const std::string& script) {
    Serve(script);
    auto args = kArgs;
    args.push_back(roster_);
    err_ = std::make_unique<TestPipe>();
    ASSERT_TRUE(StartRavlo(run_, *server_, args, err_->writeEnd()));
    err_->closeWriteEnd();
  }
  void Signal(int sig) const { kill(run_.pid(), sig); }
  // Waits for the acknowledgement of the first interrupt.
  bool Acknowledged(std::string_view text) {
    return err_->WaitFor("ravlo: interrupted: " + std::string(text),
                         seconds(20));
  }
  void TearDown() override {
    if (run_.running()) run_.Stop(seconds(1));
  }

  TempDir dir_;
  std::string roster_;
  std::unique_ptr<Sandbox> server_;
  ChildProcess run_;
  std::unique_ptr<TestPipe> err_ = std::make_unique<TestPipe>();
};

TEST_F(Interrupt, LetsTheAddressesInFlightEndAndReportsThem) {
  Start(HeldJoins(1000));
  // Both workers' joins are held at the server.
  ASSERT_TRUE(WaitForJoins(*server_, 2));
  Signal(SIGINT);
  const ProgramResult run = run_.Finish(seconds(30));
  EXPECT_EQ(run.exit_code, 130);
  const std::string& out = run.out;
  const Report r = Read(out);
  // Every join that was sent is reported; nothing after the interrupt.
  const std::size_t joins = Requests(server_->stats(), "PUT");
  EXPECT_EQ(r.enrolled, joins) << out;
  EXPECT_EQ(r.addresses, joins);
  EXPECT_EQ(r.summary["interrupted"], true);
  EXPECT_EQ(r.summary["enrolled"], joins);
  EXPECT_EQ(r.summary["not_started"], 20 - joins);
  EXPECT_FALSE(r.summary.contains("in_flight"));
  EXPECT_TRUE(err_->WaitForEnd(seconds(5)));
  EXPECT_NE(err_->seen().find("ravlo: interrupted: no new address is started"),
            std::string::npos)
      << err_->seen();
}

TEST_F(Interrupt, ASecondOneEndsItAtOnceWithWhatIsKnown) {
  // Held far longer than the test waits: only ending at once gets out.
  Start(HeldJoins(60000));
  ASSERT_TRUE(WaitForJoins(*server_, 2));
  Signal(SIGTERM);
  ASSERT_TRUE(Acknowledged("no new address is started")) << err_->seen();
  Signal(SIGINT);
  const ProgramResult run = run_.Finish(seconds(20));
  EXPECT_EQ(run.exit_code, 130);
  const std::string& out = run.out;
  const Report r = Read(out);
  EXPECT_EQ(r.addresses, 0u) << out;
  EXPECT_EQ(r.summary["interrupted"], true);
  EXPECT_EQ(r.summary["in_flight"], 2);
  EXPECT_EQ(r.summary["not_started"], 18);
}

// The group is looked up before any address: an interrupt there is
// acknowledged, enrols nothing, and a second one ends the wait at once.
TEST_F(Interrupt, DuringTheGroupLookup) {
  struct Case {
    const char* name;
    int heldMs;
    bool twice;
  } cases[] = {{"once: nothing is enrolled", 1000, false},
               {"twice: it ends at once", 60000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(HeldGroups(c.heldMs));
    ASSERT_TRUE(WaitForRequests(*server_, 1, "GET", "/admin/groups/"));
    Signal(SIGINT);
    ASSERT_TRUE(Acknowledged("nothing will be enrolled")) << err_->seen();
    if (c.twice) Signal(SIGINT);
    const ProgramResult run = run_.Finish(seconds(20));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 130);
    const SandboxStats stats = server_->stats();
    EXPECT_EQ(Requests(stats, "PUT"), 0u);
    EXPECT_EQ(Requests(stats, "GET", "/admin/users"), 0u);
    if (c.twice) {
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(
          err_->WaitFor("ravlo: interrupted; nothing enrolled\n", seconds(5)))
          << err_->seen();
    } else {
      const Report r = Read(run.out);
      EXPECT_EQ(r.addresses, 0u) << run.out;
      EXPECT_EQ(r.summary["interrupted"], true);
      EXPECT_EQ(r.summary["not_started"], 20);
    }
  }
}

// Standard output is a pipe that is full and that nobody reads: every
// line a worker writes is stuck. A second interrupt still ends the run at
// once, its summary on standard error as a text line, and standard output
// gets nothing more than it had.
TEST_F(Interrupt, ASecondOneEndsItWhateverStandardOutputDoes) {
  Serve("[]");
  TestPipe out;
  ASSERT_GE(fcntl(out.writeEnd(), F_SETPIPE_SZ, 4096), 0);
  ASSERT_EQ(fcntl(out.writeEnd(), F_SETFL, O_NONBLOCK), 0);
  std::string filled;
  for (const std::string block(512, '#');;) {
    const ssize_t n = write(out.writeEnd(), block.data(), block.size());
    if (n <= 0) break;
    filled.append(block, 0, static_cast<std::size_t>(n));
  }
  ASSERT_EQ(fcntl(out.writeEnd(), F_SETFL, 0), 0);
  auto args = kArgs;
  args.push_back(roster_);
  const pid_t pid = Spawn(RavloPath(), args,
                          server_->AppEnvironment("student@brenlo.example"), -1,
                          out.writeEnd(), err_->writeEnd());
  ASSERT_GT(pid, 0);
  out.closeWriteEnd();
  err_->closeWriteEnd();
  // The first address is done, and its line is stuck.
  ASSERT_TRUE(WaitForJoins(*server_, 1));
  kill(pid, SIGINT);
  const bool acknowledged = Acknowledged("no new address is started");
  kill(pid, SIGINT);
  const bool ended = err_->WaitForEnd(seconds(20));
  int status = 0;
  if (!ended) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(acknowledged) << err_->seen();
  ASSERT_TRUE(ended) << err_->seen();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
  EXPECT_NE(err_->seen().find("\ninterrupted: enrolled "), std::string::npos)
      << err_->seen();
  EXPECT_TRUE(err_->seen().ends_with(" s\n")) << err_->seen();
  EXPECT_TRUE(out.WaitForEnd(seconds(5)));
  EXPECT_EQ(out.seen(), filled);
}

}  // namespace
}  // namespace ravlo::test
