// app-byid as a process against the stand-in server: the user count first,
// a failed lookup that does not end the run, the system found by "fe".
#include <gtest/gtest.h>

#include "programs/expected.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {
namespace {

constexpr const char* kStudent = "student@brenlo.example";

// A server with one user and one student group, and these systems.
constexpr const char* kSeed = R"({
  "users": [{"id": "u1", "email": "student@brenlo.example"}],
  "groups": [{"id": "g1", "name": "Brenlo students"}],
  "authentication-systems": [%s]
})";

std::string Seed(const TempDir& dir, const std::string& systems) {
  std::string text = kSeed;
  text.replace(text.find("%s"), 2, systems);
  return dir.write("seed.json", text);
}

std::string Script(const TempDir& dir, const std::string& rules) {
  return dir.write("script.json", rules);
}

ProgramResult RunByID(const Sandbox& s, const std::string& email,
                      std::optional<std::string> input = std::string()) {
  return RunProgram({.path = AppByIdPath(),
                     .env = s.AppEnvironment(email),
                     .input = std::move(input)});
}

const std::string kEnd =
    "Invalid email\n0 : g1\n"
    "resp.Body {\"group_id\":\"g1\",\"user_id\":\"u1\"}det tog X\n";

TEST(AppByID, CountsOnlyTheFirstPageOfUsers) {
  Sandbox server({.users = 1500});
  ASSERT_TRUE(server.running());
  auto r = RunByID(server, kStudent, std::nullopt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("User ID")),
            "morning\nFound 1000 users\n");
  EXPECT_EQ(server.stats().connections, 1u);
}

TEST(AppByID, GoesOnAfterAFailedLookup) {
  TempDir dir;
  Sandbox server({.seed_file = Seed(dir, "")});
  ASSERT_TRUE(server.running());
  auto r = RunByID(server, "nobody@brenlo.example");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // The join would need the user's ID: it is not sent without one.
  EXPECT_EQ(Masked(r.out),
            "morning\nFound 1 users\nUser not found\nUser ID: \"\"\n"
            "Authentication System ID: \"\"\n"
            "Invalid email\n0 : g1\nUser ID is empty\ndet tog X\n");
  for (const auto& req : server.stats().log) EXPECT_NE(req.method, "PUT");
}

TEST(AppByID, PrintsAFailedCountBeforeTheCountLine) {
  TempDir dir;
  Sandbox server({.seed_file = Seed(dir, ""),
                  .script_file = Script(
                      dir, R"([{"path":"/admin/users?per-page=1000",)"
                           R"("status":500,"body":"<html>oops</html>"}])")});
  ASSERT_TRUE(server.running());
  auto r = RunByID(server, kStudent);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Masked(r.out),
            "morning\njson: The JSON document has an improper structure: "
            "missing or superfluous commas, braces, missing keys, etc.\n"
            "Found 0 users\nUser ID: \"u1\"\nAuthentication System ID: \"\"\n" +
                kEnd);
}

}  // namespace
}  // namespace ravlo::test
