// `ravlo enrol` as a process against the stand-in server: every outcome in
// one run, read back through a JSON parser; the text report; check mode;
// the choice of the group; the exit statuses.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli/json_lines.hpp"
#include "cli/run_ravlo.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

using nlohmann::json;

// One address of each kind. The server's search matches loosely (a part
// of an address), so "ser00003@..." finds user00003 and is still not that
// user.
constexpr const char* kRoster =
    "# class 3b\n"
    "user00001@generated.example\n"
    "USER00002@Generated.Example\n"
    "user00001@generated.example\n"
    "nobody@nowhere.example\n"
    "ser00003@generated.example\n"
    "not an address\n"
    "user00004@generated.example\n"
    "user00005@generated.example\n"
    "user00006@generated.example\n";

// user00004's join is refused, user00005's search answers nonsense, and
// user00006's search hit comes without its e-mail.
std::string Script(const TempDir& dir) {
  return dir.write("script.json", std::string(R"([
    {"method": "PUT", "path": "/admin/groups/)") +
                                      kStudentsGroup +
                                      R"(/users/gen-00004",
     "status": 403, "json": {"message": "account locked"}},
    {"method": "GET", "path": "/admin/users?term=user00005%40generated.example",
     "body": "<html>busy</html>", "headers": {"Content-Type": "text/html"}},
    {"method": "GET", "path": "/admin/users?term=user00006%40generated.example",
     "json": {"users": [{"id": "gen-00006"}]}}
  ])");
}

TEST(Enrol, EveryOutcomeInOneRun) {
  TempDir dir;
  Sandbox server({.users = 10, .script_file = Script(dir)});
  ASSERT_TRUE(server.running());

  auto r = RunRavlo(server,
                    {"enrol", "--group", "Brenlo students", "--output", "json",
                     "--jobs", "3", "-"},
                    kRoster);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::vector<json> lines;
  ASSERT_NO_THROW(lines = JsonLines(r.out)) << r.out;
  ASSERT_EQ(lines.size(), 9u) << r.out;

  struct Want {
    std::size_t line;
    const char* outcome;
    const char* user;
    const char* detail;  // the start of it
  };
  const std::map<std::string, Want> want = {
      {"user00001@generated.example", {2, "enrolled", "gen-00001", ""}},
      {"USER00002@Generated.Example", {3, "enrolled", "gen-00002", ""}},
      {"nobody@nowhere.example",
       {5, "not-found", "", "no user has this address"}},
      {"ser00003@generated.example",
       {6, "not-found", "",
        "no user has this address; the search found 1 other user"}},
      {"not an address", {7, "invalid", "", "not an e-mail address"}},
      {"user00004@generated.example",
       {8, "refused", "gen-00004",
        "403 Forbidden: {\"message\":\"account locked\"}"}},
      {"user00005@generated.example", {9, "failed", "", "the search failed: "}},
      {"user00006@generated.example", {10, "enrolled", "gen-00006", ""}},
  };
  std::size_t seen = 0;
  for (const json& j : lines) {
    if (j.contains("summary")) {
      EXPECT_EQ(&j, &lines.back()) << "the summary comes last";
      json summary = j;
      EXPECT_TRUE(summary["seconds"].is_number());
      summary.erase("seconds");
      EXPECT_EQ(summary,
                json::parse(R"({"summary":true,"enrolled":3,"not_found":2,
                  "ambiguous":0,"refused":1,"invalid":1,"failed":1,"duplicates":1,
                  "interrupted":false,"not_started":0})"));
      continue;
    }
    const std::string email = j.at("email");
    SCOPED_TRACE(email);
    ASSERT_TRUE(want.contains(email));
    const Want& w = want.at(email);
    ++seen;
    EXPECT_EQ(j.at("line"), w.line);
    EXPECT_EQ(j.at("outcome"), w.outcome);
    EXPECT_EQ(j.value("user_id", ""), w.user);
    EXPECT_EQ(j.at("group_id"), kStudentsGroup);
    EXPECT_TRUE(j.value("detail", "").starts_with(w.detail))
        << j.value("detail", "");
  }
  EXPECT_EQ(seen, want.size());

  const SandboxStats stats = server.stats();
  // The group once; a search per valid address, no more; the record of the
  // hit without an e-mail; a join per exact match.
  EXPECT_EQ(Requests(stats, "GET", "/admin/groups"), 1u);
  EXPECT_EQ(Requests(stats, "GET", "/admin/users?term="), 7u);
  EXPECT_EQ(Requests(stats, "GET", "/admin/users/"), 1u);
  EXPECT_EQ(Requests(stats, "GET", "/admin/users/gen-00006"), 1u);
  EXPECT_EQ(Requests(stats, "PUT"), 4u);
  EXPECT_LE(stats.connections, 4u) << "at most --jobs connections, plus one";
}

// Two users with the address: every hit is looked at (the one without an
// e-mail through its record), and neither is joined.
TEST(Enrol, TwoUsersWithTheAddressAreAmbiguous) {
  TempDir dir;
  Sandbox server({.seed_file = dir.write("seed.json", R"({"users": [
          {"id": "a1", "email": "ada@x.example"},
          {"id": "a2", "email": "ADA@X.Example"},
          {"id": "n1", "email": "nada@x.example"},
          {"id": "b1", "email": "bo@x.example"},
          {"id": "b2", "email": "Bo@x.example"},
          {"id": "c1", "email": "cy@x.example"}],
        "groups": [{"name": "Class", "id": "g1"}]})"),
                  .script_file = dir.write("script.json", R"([
          {"method": "GET", "path": "/admin/users?term=bo%40x.example",
           "json": {"users": [{"id": "b1", "email": "bo@x.example"},
                              {"id": "b2"}, {"id": "b1",
                              "email": "bo@x.example"}]}}])")});
  ASSERT_TRUE(server.running());
  const std::string roster =
      dir.write("roster.txt", "ada@x.example\nbo@x.example\ncy@x.example\n");

  auto r = RunRavlo(server, {"enrol", "--group", "Class", "--jobs", "1", "-o",
                             "json", roster});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::vector<json> lines;
  ASSERT_NO_THROW(lines = JsonLines(r.out)) << r.out;
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const json want[] = {
      {{"email", "ada@x.example"},
       {"line", 1},
       {"outcome", "ambiguous"},
       {"user_ids", {"a1", "a2"}},
       {"group_id", "g1"},
       {"detail", "2 users have this address (ids a1, a2); none is joined"}},
      {{"email", "bo@x.example"},
       {"line", 2},
       {"outcome", "ambiguous"},
       {"user_ids", {"b1", "b2"}},
       {"group_id", "g1"},
       {"detail", "2 users have this address (ids b1, b2); none is joined"}},
      {{"email", "cy@x.example"},
       {"line", 3},
       {"outcome", "enrolled"},
       {"user_id", "c1"},
       {"group_id", "g1"}},
  };
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i], want[i]);
  EXPECT_EQ(lines[3]["ambiguous"], 2);
  EXPECT_EQ(lines[3]["enrolled"], 1);
  SandboxStats stats = server.stats();
  EXPECT_EQ(Requests(stats, "PUT"), 1u);
  EXPECT_EQ(Requests(stats, "PUT", "/admin/groups/g1/users/c1"), 1u);
  EXPECT_EQ(Requests(stats, "GET", "/admin/users/b2"), 1u);

  auto text = RunRavlo(
      server, {"enrol", "--group", "Class", "--jobs", "1", "--check", roster});
  EXPECT_EQ(text.exit_code, 1) << text.err;
  EXPECT_TRUE(std::regex_match(
      text.out,
      std::regex("line 1: ada@x.example: ambiguous: 2 users have this address "
                 "\\(ids a1, a2\\); none is joined\n"
                 "line 2: bo@x.example: ambiguous: 2 users have this address "
                 "\\(ids b1, b2\\); none is joined\n"
                 "line 3: cy@x.example: would-enrol: user c1\n"
                 "would-enrol 1, not found 0, ambiguous 2, refused 0, "
                 "invalid 0, failed 0 in [0-9]+\\.[0-9] s\n")))
      << text.out;
  EXPECT_EQ(Requests(server.stats(), "PUT"), 1u);
}

// A join answered with a redirect is not a join: it is refused, with the
// status and where it pointed, and nothing is sent there. The reads follow
// a redirect only within the origin: a stranger's user list must not
// choose whom to join.
TEST(Enrol, ARedirectIsNeitherAJoinNorAStrangersAnswer) {
  TempDir dir;
  // The stranger answers anything with 200, and its search names a user.
  Sandbox stranger({.script_file = dir.write("stranger.json", R"([
      {"method": "GET", "path": "/", "prefix": true,
       "json": {"users": [{"id": "gen-00003",
                           "email": "user00002@generated.example"}]}},
      {"path": "/", "prefix": true, "json": {}}])")});
  ASSERT_TRUE(stranger.running());
  const std::string there = stranger.url();
  const std::string join = std::string("/admin/groups/") + kStudentsGroup;
  Sandbox server({.users = 10,
                  .script_file = dir.write(
                      "script.json",
                      R"([
      {"method": "PUT", "path": ")" +
                          join + R"(/users/gen-00001",
       "location": "/admin/groups/"},
      {"method": "PUT", "path": ")" +
                          join + R"(/users/gen-00004",
       "status": 307, "location": ")" +
                          there + join + R"(/users/gen-00004"},
      {"method": "GET", "path": "/admin/users?term=user00002%40generated.example",
       "location": ")" + there +
                          R"(/admin/users?term=user00002%40generated.example"},
      {"method": "GET", "path": "/admin/users?term=user00005%40generated.example",
       "location": "/admin/users?term=user00005%40generated.example&again=1"}
  ])")});
  ASSERT_TRUE(server.running());
  auto r = RunRavlo(
      server,
      {"enrol", "--group", "Brenlo students", "-o", "json", "--jobs", "1", "-"},
      "user00001@generated.example\nuser00002@generated.example\n"
      "user00004@generated.example\nuser00005@generated.example\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  std::vector<json> lines;
  ASSERT_NO_THROW(lines = JsonLines(r.out)) << r.out;
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0]["outcome"], "refused") << lines[0];
  EXPECT_TRUE(lines[0].value("detail", "").starts_with("302 Found"))
      << lines[0];
  EXPECT_NE(lines[0].value("detail", "").find("/admin/groups/"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1]["outcome"], "failed") << lines[1];
  EXPECT_FALSE(lines[1].contains("user_id")) << lines[1];
  EXPECT_EQ(lines[2]["outcome"], "refused") << lines[2];
  EXPECT_TRUE(lines[2].value("detail", "").starts_with("307 ")) << lines[2];
  EXPECT_NE(lines[2].value("detail", "").find(there + join), std::string::npos)
      << lines[2];
  // Within the origin a read's redirect is followed as before.
  EXPECT_EQ(lines[3]["outcome"], "enrolled") << lines[3];
  EXPECT_EQ(lines[4]["enrolled"], 1);

  const SandboxStats stats = server.stats();
  EXPECT_EQ(Requests(stats, "PUT"), 3u);
  EXPECT_EQ(Requests(stats, "GET", "/admin/groups"), 1u)
      << "the group lookup only; the 302 is not followed";
  EXPECT_EQ(stranger.stats().requests, 0u);
}

TEST(Enrol, TextReportAndCheckMode) {
  TempDir dir;
  Sandbox server({.users = 10, .script_file = Script(dir)});
  ASSERT_TRUE(server.running());
  const std::string roster = dir.write("roster.csv",
                                       "name,email\r\n"
                                       "One,user00001@generated.example\r\n"
                                       "Nobody,nobody@nowhere.example\r\n");

  auto check = RunRavlo(server, {"enrol", "--check", "--group",
                                 "Brenlo students", "--jobs", "1", roster});
  EXPECT_EQ(check.exit_code, 1) << check.err;
  EXPECT_EQ(check.err, "");
  EXPECT_TRUE(std::regex_match(
      check.out,
      std::regex("line 2: user00001@generated.example: would-enrol: user "
                 "gen-00001\n"
                 "line 3: nobody@nowhere.example: not-found: no user has this "
                 "address\n"
                 "would-enrol 1, not found 1, refused 0, invalid 0, failed 0 "
                 "in [0-9]+\\.[0-9] s\n")))
      << check.out;
  EXPECT_EQ(Requests(server.stats(), "PUT"), 0u)
      << "check mode changes nothing";

  auto run = RunRavlo(server, {"enrol", "--group", "Brenlo students", roster});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(std::regex_match(
      run.out,
      std::regex("line 3: nobody@nowhere.example: not-found: no user has this "
                 "address\n"
                 "enrolled 1, not found 1, refused 0, invalid 0, failed 0 "
                 "in [0-9]+\\.[0-9] s\n")))
      << run.out;
  EXPECT_EQ(Requests(server.stats(), "PUT"), 1u);
}

TEST(Enrol, ExitStatuses) {
  TempDir dir;
  const std::string seed = dir.write("seed.json", R"({
    "users": [{"id": "u1", "email": "ada@x.example"}],
    "groups": [{"name": "Class", "id": "g1"}, {"name": "Class", "id": "g2"},
               {"name": "Solo", "id": "g3"}]})");
  const std::string good = dir.write("good.txt", "ada@x.example\n");
  const std::string bad = dir.write("bad.txt", "ada@x.example\n\x01\x02\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
    bool sends;       // whether anything reaches the server
  } cases[] = {
      {"all enrolled", {"enrol", "--group", "Solo", good}, 0, "", true},
      {"an empty roster: the group list, then nothing",
       {"enrol", "--group", "Solo", dir.write("empty.txt", "")},
       0,
       "",
       true},
      {"several groups of the name",
       {"enrol", "--group", "Class", good},
       1,
       "2 groups are named \"Class\" (ids g1, g2); pick one with --group-id",
       true},
      {"--group-id picks one",
       {"enrol", "--group", "Class", "--group-id", "g2", good},
       0,
       "",
       true},
      {"no group of the name",
       {"enrol", "--group", "None", good},
       1,
       "no group is named \"None\"; nothing enrolled",
       true},
      {"an unknown option",
       {"enrol", "--group", "Solo", "--force", good},
       2,
       "unknown option --force",
       false},
      {"an option of another command",
       {"groups", "list", "--jobs", "2"},
       2,
       "groups list does not take --jobs",
       false},
      {"a single-valued option twice",
       {"enrol", "--group", "Solo", "--group", "Class", good},
       2,
       "--group is given more than once; it takes one value",
       false},
      {"--jobs out of range",
       {"enrol", "--group", "Solo", "--jobs", "0", good},
       2,
       "--jobs: a number from 1 to 256",
       false},
      {"a roster that is not text",
       {"enrol", "--group", "Solo", bad},
       2,
       bad + ": line 2: not text",
       false},
      {"a CSV roster with two email columns",
       {"enrol", "--group", "Solo",
        dir.write("two.csv", "email,name,EMAIL\nada@x.example,Ada,a@x\n")},
       2,
       "line 1: two \"email\" columns, field 1 (\"email\") and field 3 "
       "(\"EMAIL\")",
       false},
      {"a roster that is a directory",
       {"enrol", "--group", "Solo", dir.path()},
       2,
       dir.path() + ": is a directory",
       false},
      {"no --group", {"enrol", good}, 2, "enrol needs --group NAME", false},
      {"a record not found",
       {"users", "find", "nobody@x.example"},
       1,
       "User not found",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox server({.seed_file = seed});
    ASSERT_TRUE(server.running());
    auto r = RunRavlo(server, c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(server.stats().requests > 0, c.sends);
  }
}

// A refused token makes every list come back empty; that is not "no such
// group".
TEST(Enrol, ARefusedListIsNotAnEmptyOne) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  Environment env = server.AppEnvironment("student@brenlo.example");
  env["RAVLO_TOKEN"] = RandomToken();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"groups", "list"},
        {"enrol", "--group", "Brenlo students", "-"}}) {
    SCOPED_TRACE(args[0]);
    auto r = RunProgram({.path = RavloPath(),
                         .args = args,
                         .env = env,
                         .input = "student@brenlo.example\n"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the group list was answered with status 401"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Requests(server.stats(), "PUT"), 0u);
}

TEST(Enrol, BadSettingsSendNothing) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  Environment env = server.AppEnvironment("student@brenlo.example");
  env.erase("RAVLO_TOKEN");
  auto r =
      RunProgram({.path = RavloPath(), .args = {"groups", "list"}, .env = env});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "ravlo: missing settings: RAVLO_TOKEN\n");
  env = server.AppEnvironment("student@brenlo.example");
  env["RAVLO_URL"] += "/";
  r = RunProgram({.path = RavloPath(), .args = {"groups", "list"}, .env = env});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "ravlo: RAVLO_URL: ends in a slash; leave it out\n");
  // The sign-on settings are asked for by sso ensure alone.
  env = server.AppEnvironment("student@brenlo.example");
  env.erase("RAVLO_SSO_URL");
  EXPECT_EQ(
      RunProgram({.path = RavloPath(), .args = {"groups", "list"}, .env = env})
          .exit_code,
      0);
  r = RunProgram({.path = RavloPath(), .args = {"sso", "ensure"}, .env = env});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "ravlo: missing settings: RAVLO_SSO_URL\n");
  EXPECT_EQ(server.stats().requests, 1u);
  // sso ensure makes no user: it needs no user's address.
  env = server.AppEnvironment("student@brenlo.example");
  env.erase("RAVLO_USER_EMAIL");
  r = RunProgram(
      {.path = RavloPath(), .args = {"sso", "ensure", "--check"}, .env = env});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
}  // namespace ravlo::test
