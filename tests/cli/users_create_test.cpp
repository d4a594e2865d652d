// `ravlo users create` as a process against the stand-in server: every
// outcome in one run, read back through a JSON parser and the server's
// request log; a second run; check mode; the rosters refused before
// anything is sent.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli/json_lines.hpp"
#include "cli/run_ravlo.hpp"
#include "sandbox/client.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

using nlohmann::json;

// ada exists; two users have bob's address; erin exists but the search
// does not show her, so her create is refused; frank's search answers
// nonsense.
constexpr const char* kSeed = R"({
  "users": [{"id": "u-ada", "email": "ada@x.example"},
            {"id": "u-bob1", "email": "bob@x.example"},
            {"id": "u-bob2", "email": "BOB@x.example"},
            {"id": "u-erin", "email": "erin@x.example"}],
  "groups": [{"name": "Class", "id": "g1"}]})";

constexpr const char* kScript = R"([
  {"method": "GET", "path": "/admin/users?term=erin%40x.example",
   "json": {"users": []}},
  {"method": "GET", "path": "/admin/users?term=frank%40x.example",
   "status": 500, "body": "<html>busy</html>",
   "headers": {"Content-Type": "text/html"}}])";

constexpr const char* kRoster =
    "email,Firstname,class,is_admin,password_sign_in_enabled\r\n"
    "ada@x.example,Ada,3b,,\r\n"
    "bob@x.example,Bob,3b,,\r\n"
    "carol@x.example,Carol,3b,TRUE,\r\n"
    "dave@x.example,Dave,3b,,false\r\n"
    "erin@x.example,Erin,3b,,\r\n"
    "frank@x.example,Frank,3b,,\r\n"
    "not an address,Nobody,3b,,\r\n"
    "CAROL@x.example,Carol again,3b,,\r\n";

TEST(UsersCreate, EveryOutcomeInOneRun) {
  TempDir dir;
  Sandbox server({.seed_file = dir.write("seed.json", kSeed),
                  .script_file = dir.write("script.json", kScript)});
  ASSERT_TRUE(server.running());
  const std::string roster = dir.write("class.csv", kRoster);

  auto r = RunRavlo(server,
                    {"users", "create", "-o", "json", "--jobs", "3", roster});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.err, "ravlo: ignored columns: class\n");
  std::vector<json> lines;
  ASSERT_NO_THROW(lines = JsonLines(r.out)) << r.out;
  ASSERT_EQ(lines.size(), 8u) << r.out;
  struct Want {
    std::size_t line;
    const char* outcome;
    const char* detail;  // the start of it
  };
  const std::map<std::string, Want> want = {
      {"ada@x.example", {2, "exists", ""}},
      {"bob@x.example",
       {3, "ambiguous", "2 users have this address (ids u-bob1, u-bob2)"}},
      {"carol@x.example", {4, "created", ""}},
      {"dave@x.example", {5, "created", ""}},
      {"erin@x.example",
       {6, "refused", "the create was answered 409: Conflict"}},
      {"frank@x.example", {7, "failed", "the search failed: "}},
      {"not an address", {8, "invalid", "not an e-mail address"}},
  };
  std::map<std::string, std::string> ids;
  for (const json& j : lines) {
    if (j.contains("summary")) {
      EXPECT_EQ(&j, &lines.back()) << "the summary comes last";
      json summary = j;
      EXPECT_TRUE(summary["seconds"].is_number());
      summary.erase("seconds");
      EXPECT_EQ(summary, json::parse(R"({"summary":true,"created":2,
        "exists":1,"ambiguous":1,"refused":1,"invalid":1,"failed":1,
        "duplicates":1,"interrupted":false,"not_started":0})"));
      continue;
    }
    const std::string email = j.at("email");
    SCOPED_TRACE(email);
    ASSERT_TRUE(want.contains(email));
    const Want& w = want.at(email);
    EXPECT_EQ(j.at("line"), w.line);
    EXPECT_EQ(j.at("outcome"), w.outcome);
    EXPECT_TRUE(j.value("detail", "").starts_with(w.detail))
        << j.value("detail", "");
    ids[email] = j.value("user_id", "");
  }
  EXPECT_EQ(ids["ada@x.example"], "u-ada");
  for (const json& j : lines) {
    if (j.value("outcome", "") == "ambiguous") {
      EXPECT_EQ(j.at("user_ids"), json::parse(R"(["u-bob1","u-bob2"])"));
    }
  }

  const SandboxStats stats = server.stats();
  EXPECT_EQ(Requests(stats, "GET", "/admin/users?term="), 6u)
      << "a search per valid address, the repeat not searched again";
  EXPECT_EQ(Requests(stats, "POST"), 3u)
      << "created only after a search answered 200 found nobody";

  // The new users are on the server with the row's fields; a false flag
  // was left out, so the server's default (true) applies.
  auto client = ClientFor(server);
  const Json c = BodyOf(client->Get("/admin/users/" + ids["carol@x.example"]));
  EXPECT_EQ(c.at("email"), "carol@x.example");
  EXPECT_EQ(c.at("firstname"), "Carol");
  EXPECT_EQ(c.at("is_admin"), true);
  const Json d = BodyOf(client->Get("/admin/users/" + ids["dave@x.example"]));
  EXPECT_EQ(d.at("password_sign_in_enabled"), true);
}

TEST(UsersCreate, ASecondRunCreatesNothingAndCheckModeSendsNoPost) {
  TempDir dir;
  Sandbox server({.users = 3});
  ASSERT_TRUE(server.running());
  const std::string roster = dir.write(
      "roster.txt",
      "user00001@generated.example\nnew1@x.example\nnew2@x.example\n");

  auto check =
      RunRavlo(server, {"users", "create", "--check", "--jobs", "1", roster});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_TRUE(std::regex_match(
      check.out,
      std::regex("line 2: new1@x.example: would-create\n"
                 "line 3: new2@x.example: would-create\n"
                 "would create 2, exists 1, ambiguous 0, refused 0, invalid "
                 "0, failed 0 in [0-9]+\\.[0-9] s\n")))
      << check.out;
  EXPECT_EQ(Requests(server.stats(), "POST"), 0u);

  auto first = RunRavlo(server, {"users", "create", "--jobs", "1", roster});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_TRUE(std::regex_search(
      first.out,
      std::regex("line 2: new1@x.example: created: user [-0-9a-f]+\n")))
      << first.out;
  EXPECT_EQ(Requests(server.stats(), "POST"), 2u);

  auto second = RunRavlo(server, {"users", "create", "-o", "json", roster});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  std::vector<json> lines = JsonLines(second.out);
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i]["outcome"], "exists");
  EXPECT_EQ(lines[3]["created"], 0);
  EXPECT_EQ(lines[3]["exists"], 3);
  EXPECT_EQ(Requests(server.stats(), "POST"), 2u) << "nothing created again";
}

TEST(UsersCreate, ABadRosterIsRefusedBeforeAnythingIsSent) {
  TempDir dir;
  Sandbox server;
  ASSERT_TRUE(server.running());
  struct Case {
    const char* name;
    const char* roster;
    const char* err;  // standard error, after "ravlo: " and the file
  } cases[] = {
      {"a flag that is neither true nor false",
       "email,is_admin\na@x.example,true\nb@x.example,yes\n",
       ":3:2: is_admin is true or false, not \"yes\"\n"},
      {"a row without an email", "lastname,email\nOne,a@x.example\nTwo,\n",
       ":3:2: this row has no email\n"},
      {"a row shorter than the email column", "lastname,email\nOne\n",
       ":2:2: this row has no email\n"},
      {"a field named twice", "email,firstname,FirstName\n",
       ":1:3: the column \"firstname\" is "
       "also column 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("bad.csv", c.roster);
    auto r = RunRavlo(server, {"users", "create", path});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "ravlo: " + path + c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(server.stats().log.empty()) << "nothing sent";
}

}  // namespace
}  // namespace ravlo::test

namespace ravlo::test {
namespace {

TEST(EnrolCreateMissing, CreatesWhomTheSearchDoesNotFindThenJoins) {
  TempDir dir;
  Sandbox server({.seed_file = dir.write("seed.json", R"({
    "users": [{"id": "u-ada", "email": "ada@x.example"}],
    "groups": [{"name": "Class", "id": "g1"}]})")});
  ASSERT_TRUE(server.running());
  const std::string roster = dir.write(
      "class.csv", "email,firstname\nada@x.example,Ada\nbob@x.example,Bob\n");
  const std::vector<std::string> enrol = {
      "enrol", "--group", "Class", "--create-missing", "-o", "json", roster};

  std::vector<std::string> check = enrol;
  check.push_back("--check");
  auto looked = RunRavlo(server, check);
  EXPECT_EQ(looked.exit_code, 0) << looked.err;
  std::vector<json> lines = JsonLines(looked.out);
  ASSERT_EQ(lines.size(), 3u) << looked.out;
  EXPECT_EQ(lines[2].at("would_create"), 1);
  EXPECT_EQ(Requests(server.stats(), "POST") + Requests(server.stats(), "PUT"),
            0u);

  auto run = RunRavlo(server, enrol);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  lines = JsonLines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  std::string bobID;
  for (const json& j : lines) {
    if (j.value("email", "") == "bob@x.example") {
      EXPECT_EQ(j.at("outcome"), "enrolled");
      EXPECT_EQ(j.at("created"), true);
      EXPECT_EQ(j.at("detail"), "created");
      bobID = j.at("user_id");
    } else if (j.value("email", "") == "ada@x.example") {
      EXPECT_FALSE(j.contains("created"));
    }
  }
  EXPECT_EQ(lines.back().at("created"), 1);
  EXPECT_EQ(lines.back().at("enrolled"), 2);
  auto client = ClientFor(server);
  EXPECT_EQ(BodyOf(client->Get("/admin/users/" + bobID)).at("firstname"),
            "Bob");
  EXPECT_EQ(BodyOf(client->Get("/admin/groups/"))["groups"][0]["count_users"],
            2);

  auto again = RunRavlo(server, enrol);
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(JsonLines(again.out).back().at("created"), 0);
  EXPECT_EQ(Requests(server.stats(), "POST"), 1u) << "created once";
}

}  // namespace
}  // namespace ravlo::test
