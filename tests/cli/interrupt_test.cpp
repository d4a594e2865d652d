// Ctrl-C in the middle of an enrolment whose joins the stand-in holds
// back: no new address is started, those in flight end and are reported,
// and the summary covers them; a second Ctrl-C ends the run at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/run_ravlo.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

using nlohmann::json;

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

class Interrupt : public ::testing::Test {
 protected:
  void Start(int heldMs) {
    server_ = std::make_unique<Sandbox>(SandboxOptions{
        .users = 20, .script_file = dir_.write("s.json", HeldJoins(heldMs))});
    ASSERT_TRUE(server_->running());
    const std::string roster = dir_.write("roster.txt", GeneratedRoster(20));
    err_ = open(dir_.write("err.txt", "").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_TRUE(StartRavlo(run_, *server_,
                           {"enrol", "--group", "Brenlo students", "--jobs",
                            "2", "-o", "json", roster},
                           err_));
    // Both workers' joins are held at the server.
    ASSERT_TRUE(WaitForJoins(*server_, 2));
  }
  void TearDown() override {
    run_.Stop(std::chrono::seconds(1));
    if (err_ >= 0) close(err_);
  }

  TempDir dir_;
  std::unique_ptr<Sandbox> server_;
  ChildProcess run_;
  int err_ = -1;
};

TEST_F(Interrupt, LetsTheAddressesInFlightEndAndReportsThem) {
  Start(1000);
  kill(run_.pid(), SIGINT);
  const ProgramResult run = run_.Finish(std::chrono::seconds(30));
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
  EXPECT_NE(ReadFile(dir_.path() + "/err.txt").find("interrupted"),
            std::string::npos);
}

TEST_F(Interrupt, ASecondOneEndsItAtOnceWithWhatIsKnown) {
  // Held far longer than the test waits: only ending at once gets out.
  Start(60000);
  kill(run_.pid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(run_.pid(), SIGINT);
  const ProgramResult run = run_.Finish(std::chrono::seconds(20));
  EXPECT_EQ(run.exit_code, 130);
  const std::string& out = run.out;
  const Report r = Read(out);
  EXPECT_EQ(r.addresses, 0u) << out;
  EXPECT_EQ(r.summary["interrupted"], true);
  EXPECT_EQ(r.summary["in_flight"], 2);
  EXPECT_EQ(r.summary["not_started"], 18);
}

}  // namespace
}  // namespace ravlo::test
