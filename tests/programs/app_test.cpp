// Both programs run as processes against the stand-in server, with their
// settings in the environment: standard output, standard error and the exit
// status, byte for byte (the elapsed time masked).
#include <gtest/gtest.h>

#include <regex>

#include "programs/expected.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {
namespace {

constexpr const char* kStudent = "student@brenlo.example";
constexpr const char* kStudentID = "5a3e9c27-8b14-4d6f-b2a0-7e1c9d4f6b12";
constexpr const char* kStudentsGroup = "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c02";

ProgramResult RunApp(const std::string& program, const Environment& env,
                     std::optional<std::string> input = std::string()) {
  return RunProgram({.path = program, .env = env, .input = std::move(input)});
}

std::string Joined(const std::string& group, const std::string& user) {
  return "resp.Body {\"group_id\":\"" + group + "\",\"user_id\":\"" + user +
         "\"}";
}

// The whole output of a run for the demo student, with what the
// authentication-system step prints in the middle.
std::string FullRun(const std::string& systemStep) {
  return std::string("morning\n") + "User ID: \"" + kStudentID + "\"\n" +
         systemStep + "Invalid email\n1 : " + kStudentsGroup + "\n" +
         Joined(kStudentsGroup, kStudentID) + "det tog X\n";
}

TEST(App, FullRunCreatesTheSystemAndEnrolsTheUser) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  const auto env = server.AppEnvironment(kStudent);

  auto first = RunApp(AppPath(), env, "Y\n");
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(Masked(first.out), FullRun("Auth system not found\n"));

  // The system now exists: it is found by name and nothing is read.
  auto second = RunApp(AppPath(), env, std::nullopt);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(Masked(second.out),
            FullRun("Authentication System ID: \"brenlo\"\n"));
  // One connection per run.
  EXPECT_EQ(server.stats().connections, 2u);
}

// Which answers create the system is a unit table (steps_test); here the
// answer comes through a real standard input: a line with a carriage return
// and more words, and a closed one.
TEST(App, TheAnswerIsReadFromStandardInput) {
  struct Case {
    std::optional<std::string> answer;
    bool creates;
  } cases[] = {{"  Y more\r\n", true}, {std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer ? "answer \"" + *c.answer + "\"" : "closed stdin");
    Sandbox server;
    ASSERT_TRUE(server.running());
    auto r = RunApp(AppPath(), server.AppEnvironment(kStudent), c.answer);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Masked(r.out), FullRun("Auth system not found\n"));
    std::size_t posts = 0;
    for (const auto& req : server.stats().log) {
      posts += req.method == "POST" &&
               req.target == "/admin/system/authentication-systems/";
    }
    EXPECT_EQ(posts, c.creates ? 1u : 0u);
  }
}

// What the server says reaches the terminal with its control characters
// written out, never as escape sequences the terminal would obey.
TEST(App, ServerTextIsEscaped) {
  TempDir dir;
  Sandbox server({.script_file = RefusingCreation(
                      dir, R"(Bad \u001b[31mRED\u001b[0m\u0007 \u202e)")});
  ASSERT_TRUE(server.running());
  auto r = RunApp(AppPath(), server.AppEnvironment(kStudent), "Y\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Auth system not found\n201 Bad \\u001b[31mRED\\u001b"
                       "[0m\\u0007 \\u202e\nInvalid email\n"),
            std::string::npos)
      << r.out;
}

// A report that cannot be written is no success: the run ends before its
// next request, with one line on standard error.
TEST(App, AnUnwritableReportEndsTheRun) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {{AppPath(), {}}, {AppByIdPath(), {}}, {AppPath(), {"--help"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + (c.args.empty() ? "" : " " + c.args[0]));
    auto r = RunProgram({.path = c.program,
                         .args = c.args,
                         .env = server.AppEnvironment(kStudent),
                         .input = "Y\n",
                         .outputFile = "/dev/full"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "cannot write to standard output: No space left on device\n");
  }
  EXPECT_EQ(server.stats().requests, 0u);
}

TEST(App, LookupFailureEndsTheRunWithADatedLine) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  auto env = server.AppEnvironment("nobody@brenlo.example");
  auto missing = RunApp(AppPath(), env);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "morning\n");
  const std::regex dated(
      R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} User not found\n)");
  EXPECT_TRUE(std::regex_match(missing.err, dated)) << missing.err;

  server.Stop();
  auto unreachable = RunApp(AppPath(), env);
  EXPECT_EQ(unreachable.exit_code, 1);
  EXPECT_EQ(unreachable.out, "morning\n");
  EXPECT_NE(unreachable.err.find(" GET " + server.url() + "/admin/users?term="),
            std::string::npos)
      << unreachable.err;
}

TEST(App, SettingsAreCheckedBeforeAnythingIsSent) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  auto env = server.AppEnvironment(kStudent);
  env.erase("RAVLO_TOKEN");
  env.erase("RAVLO_SSO_URL");
  auto missing = RunApp(AppPath(), env);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "missing settings: RAVLO_TOKEN, RAVLO_SSO_URL\n");

  env = server.AppEnvironment(kStudent);
  env["RAVLO_URL"] = "http://127.0.0.1:" + std::to_string(server.port());
  auto clear = RunApp(AppPath(), env);
  EXPECT_EQ(clear.exit_code, 2);
  EXPECT_EQ(clear.out, "");
  EXPECT_NE(clear.err.find("RAVLO_URL"), std::string::npos);

  // A key file that never ends is refused, not read until memory runs out.
  env = server.AppEnvironment(kStudent);
  env["RAVLO_INTERNAL_PRIVATE_KEY_FILE"] = "/dev/zero";
  auto endless = RunApp(AppPath(), env);
  EXPECT_EQ(endless.exit_code, 2);
  EXPECT_EQ(endless.out, "");
  EXPECT_EQ(endless.err,
            "RAVLO_INTERNAL_PRIVATE_KEY_FILE: is longer than 64 KiB; a PEM key "
            "is a few hundred bytes\n");

  for (const char* flag : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(flag);
    auto r = RunProgram({.path = AppPath(), .args = {flag}, .env = env});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.out.empty());
  }
  EXPECT_EQ(server.stats().requests, 0u);
}

}  // namespace
}  // namespace ravlo::test
