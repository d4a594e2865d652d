// The example programs against the stand-in server.
#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {
namespace {

// Runs one example program to its end and hands back its exit code and both output streams. The
// environment comes from the sandbox, so the program acts as the student account, and `input` is
// its standard input, empty unless a test gives one.
ProgramResult runExample(const Sandbox& s, const char* path,
                         std::vector<std::string> args,
                         std::string input = "") {
  return RunProgram({.path = path,
                     .args = std::move(args),
                     .env = s.AppEnvironment("student@brenlo.example"),
                     .input = std::move(input)});
}

// A hit goes to standard output with exit code 0. A miss goes to standard error with exit code 1,
// so a script can tell the two apart without reading text.
TEST(Examples, FindUserPrintsTheRecordOrSaysNobody) {
  Sandbox s;
  ASSERT_TRUE(s.running());
  auto found =
      runExample(s, RAVLO_EXAMPLE_FIND_USER, {"student@brenlo.example"});
  EXPECT_EQ(found.exit_code, 0) << found.err;
  EXPECT_EQ(found.out,
            "5a3e9c27-8b14-4d6f-b2a0-7e1c9d4f6b12 Sam Student "
            "<student@brenlo.example>\n");

  auto nobody =
      runExample(s, RAVLO_EXAMPLE_FIND_USER, {"nobody@nowhere.example"});
  EXPECT_EQ(nobody.exit_code, 1);
  EXPECT_EQ(nobody.err, "User not found\n");
}

TEST(Examples, EnrolUserListsTheGroupsJoinsAndTracesEachRequest) {
  Sandbox s;
  ASSERT_TRUE(s.running());
  auto r = runExample(s, RAVLO_EXAMPLE_ENROL_USER,
                      {"Guests", "teacher@brenlo.example"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("group c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c01: Staff ("),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("enrolled teacher@brenlo.example in Guests\n"),
            std::string::npos)
      << r.out;
  // The one join, as the stand-in saw it.
  bool joined = false;
  // The group and user are matched by id in the path, because the program was given only a name
  // and an address and had to look both up first.
  for (const auto& q : s.stats().log) {
    joined = joined ||
             (q.method == "PUT" &&
              q.target ==
                  "/admin/groups/c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c03/users/"
                  "8c2d7e41-3f5a-4b9c-8d1e-2a6f4c8e0b23");
  }
  EXPECT_TRUE(joined);
  // Its trace on standard error: one line per request, never the token.
  EXPECT_NE(r.err.find("GET /admin/groups/ 200 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("PUT /admin/groups/c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c03/"
                       "users/8c2d7e41-3f5a-4b9c-8d1e-2a6f4c8e0b23 200 "),
            std::string::npos)
      << r.err;
  // find returning npos means the token appears nowhere in the trace.
  EXPECT_EQ(r.err.find(s.token()), std::string::npos);

  auto noGroup = runExample(s, RAVLO_EXAMPLE_ENROL_USER,
                            {"Nobody's group", "teacher@brenlo.example"});
  EXPECT_EQ(noGroup.exit_code, 1);
  EXPECT_NE(noGroup.err.find("no group named Nobody's group\n"),
            std::string::npos);
}

// One unknown address among three makes the exit code 1, yet the addresses before and after it are
// still enrolled.
TEST(Examples, EnrolRosterJoinsEveryKnownAddressOnOneLoop) {
  Sandbox s;
  ASSERT_TRUE(s.running());
  auto r = runExample(s, RAVLO_EXAMPLE_ENROL_ROSTER, {"Guests"},
                      "teacher@brenlo.example\nnobody@nowhere.example\n"
                      "student@brenlo.example\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find("teacher@brenlo.example enrolled\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("student@brenlo.example enrolled\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("nobody@nowhere.example not found: User not found\n"),
            std::string::npos)
      << r.out;
  int joins = 0;
  // The comparison adds 1 for a PUT and 0 for another method, so two known addresses give 2 and
  // the unknown one must not cause a join.
  for (const auto& q : s.stats().log) joins += q.method == "PUT";
  EXPECT_EQ(joins, 2);

  auto noGroup = runExample(s, RAVLO_EXAMPLE_ENROL_ROSTER, {"Nobody's group"},
                            "teacher@brenlo.example\n");
  // A missing group has its own exit code, 2, distinct from the 1 for a roster that was only
  // partly enrolled.
  EXPECT_EQ(noGroup.exit_code, 2);
  EXPECT_NE(noGroup.err.find("no group named Nobody's group"),
            std::string::npos)
      << noGroup.err;
}

}  // namespace
}  // namespace ravlo::test
