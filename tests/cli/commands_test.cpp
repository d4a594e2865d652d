// The commands besides enrol, as processes against the stand-in server:
// what each shows in text and JSON, that a private key never shows, and
// that `sso ensure` creates only when a real list lacks the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/run_ravlo.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

using nlohmann::json;

TEST(Commands, ShowRecordsAsTextAndAsJSON) {
  TempDir dir;
  Sandbox server({.seed_file = dir.write("seed.json", R"({
      "users": [{"id": "u1", "email": "ada@x.example", "firstname": "Ada",
                 "login": "ada"}],
      "groups": [{"name": "Class", "id": "g1"},
                 {"name": "Evil\u001b[2J\nName", "id": "g2"}],
      "authentication-systems": [{"name": "Other", "id": "o1",
          "internal_private_key": "-----BEGIN PRIVATE KEY-----\nsecret",
          "internal_public_key": "-----BEGIN PUBLIC KEY-----\nopen"}]})")});
  ASSERT_TRUE(server.running());
  struct Case {
    std::vector<std::string> args;
    std::string text;  // a part of the text output
    json record;       // what the first JSON line holds, at least
  } cases[] = {
      {{"users", "find", "ada@x.example"},
       "u1  ada@x.example  ada    Ada\n",
       {{"id", "u1"}, {"email", "ada@x.example"}}},
      {{"users", "list"},
       "u1  ada@x.example  ada    Ada   yes\n",
       {{"id", "u1"}, {"login", "ada"}}},
      {{"groups", "list"}, "\ng1  Class   ", {{"id", "g1"}, {"name", "Class"}}},
      {{"auth-systems", "list"},
       "o1  Other        no       0         (hidden)\n",
       {{"id", "o1"}, {"internal_private_key", "(hidden)"}}},
      {{"auth-systems", "get", "o1"},
       "internal_private_key   (hidden)\n",
       {{"id", "o1"},
        {"internal_private_key", "(hidden)"},
        {"internal_public_key", "-----BEGIN PUBLIC KEY-----\nopen"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto text = RunRavlo(server, c.args);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
    auto args = c.args;
    args.insert(args.end(), {"--output", "json"});
    auto j = RunRavlo(server, args);
    EXPECT_EQ(j.exit_code, 0) << j.err;
    const json first = json::parse(j.out.substr(0, j.out.find('\n')));
    for (const auto& [key, value] : c.record.items()) {
      EXPECT_EQ(first.at(key), value) << key;
    }
    EXPECT_EQ(j.out.find("secret"), std::string::npos) << j.out;
    EXPECT_EQ(text.out.find("secret"), std::string::npos) << text.out;
  }
  // A public key is no secret: it shows, on one line.
  EXPECT_NE(RunRavlo(server, {"auth-systems", "get", "o1"})
                .out.find("internal_public_key    -----BEGIN PUBLIC KEY-----"),
            std::string::npos);
  // Server text cannot reach the terminal as control characters.
  auto groups = RunRavlo(server, {"groups", "list"});
  EXPECT_NE(groups.out.find("g2  Evil\\u001b[2J Name  0\n"), std::string::npos)
      << groups.out;
  EXPECT_EQ(groups.out.find('\x1b'), std::string::npos);

  // Not found: exit status 1 and the reason on standard error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"users", "find", "nobody@x.example"},
        {"auth-systems", "get", "missing"}}) {
    auto r = RunRavlo(server, args);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ravlo: ")) << r.err;
  }
  EXPECT_EQ(RunRavlo(server, {"auth-systems", "get", "missing"}).err,
            "ravlo: no authentication system has the id \"missing\"\n");
  // A refusal is not a missing record.
  Sandbox refusing({.script_file = dir.write("refuse.json", R"([{
      "path": "/admin/system/authentication-systems/o1", "status": 503,
      "json": {"message": "busy"}}])")});
  ASSERT_TRUE(refusing.running());
  auto busy = RunRavlo(refusing, {"auth-systems", "get", "o1"});
  EXPECT_EQ(busy.exit_code, 1);
  EXPECT_EQ(busy.err,
            "ravlo: the authentication system was answered with status 503\n");
}

// The search matches loosely; `users find` shows every hit it answered,
// from its answer alone, and for an address only the users who have it.
TEST(Commands, FindShowsEveryHitOfTheSearch) {
  TempDir dir;
  Sandbox server({.seed_file = dir.write("seed.json", R"({"users": [
      {"id": "u1", "email": "ada@x.example", "login": "ada",
       "firstname": "Ada"},
      {"id": "u2", "email": "nada@x.example", "login": "nada"},
      {"id": "u3", "email": "ADA@X.Example"},
      {"id": "u4", "email": "bob@y.example"}]})")});
  ASSERT_TRUE(server.running());
  struct Case {
    std::string term;
    int status;
    std::vector<std::string> shown;  // the ids listed
    std::string err;
  } cases[] = {
      {"ada", 0, {"u1", "u2", "u3"}, ""},
      {"ada@x.example",
       0,
       {"u1", "u3"},
       "ravlo: the search found 1 other user, without this address\n"},
      {"da@x.example",
       1,
       {},
       "ravlo: User not found; the search found 3 other users, without this "
       "address\n"},
      {"nobody@x.example", 1, {}, "ravlo: User not found\n"},
  };
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const auto text = RunRavlo(server, {"users", "find", c.term});
    const auto lines =
        RunRavlo(server, {"users", "find", c.term, "-o", "json"});
    runs += 2;
    for (const ProgramResult* r : {&text, &lines}) {
      EXPECT_EQ(r->exit_code, c.status);
      EXPECT_EQ(r->err, c.err);
    }
    std::vector<std::string> ids;
    std::istringstream in(lines.out);
    for (std::string line; std::getline(in, line);) {
      const json j = json::parse(line);
      ids.push_back(j.at("id"));
      EXPECT_FALSE(j.contains("created_at")) << "what the search answered only";
    }
    EXPECT_EQ(ids, c.shown);
    for (const char* id : {"u1", "u2", "u3", "u4"}) {
      const bool shown = std::ranges::find(c.shown, id) != c.shown.end();
      EXPECT_EQ(
          text.out.find("\n" + std::string(id) + " ") != std::string::npos,
          shown)
          << id << "\n"
          << text.out;
    }
  }
  // One search a run, no request for a hit's record.
  const SandboxStats stats = server.stats();
  EXPECT_EQ(Requests(stats, "GET", "/admin/users?term="), runs);
  EXPECT_EQ(Requests(stats, "GET", "/admin/users/"), 0u);
}

// A refusal whose body does not decode (an empty 431) is told by its
// status, not by the decoder's complaint alone.
TEST(Commands, AnAnswerThatDoesNotDecodeIsToldByItsStatus) {
  TempDir dir;
  Sandbox server({.script_file = dir.write("s.json", R"([
      {"path": "/admin/groups/", "status": 431, "body": ""},
      {"path": "/admin/users?term=", "prefix": true, "status": 431, "body": ""},
      {"path": "/admin/system/authentication-systems/", "prefix": true,
       "status": 431, "body": ""}])")});
  ASSERT_TRUE(server.running());
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"groups", "list"}, ""},
      {{"users", "find", "ada@x.example"}, ""},
      {{"auth-systems", "get", "o1"}, ""},
      {{"auth-systems", "list"}, ""},
      {{"sso", "ensure"}, ""},
      {{"enrol", "--group", "Brenlo students", "-"}, "ada@x.example\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = RunRavlo(server, c.args, c.input);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("answered with status 431"), std::string::npos)
        << r.err;
  }
  // The group list is fine; the search is not.
  Sandbox searching({.script_file = dir.write("t.json", R"([
      {"path": "/admin/users?term=", "prefix": true, "status": 431,
       "body": ""}])")});
  ASSERT_TRUE(searching.running());
  const auto r =
      RunRavlo(searching, {"enrol", "--group", "Brenlo students", "-"},
               "ada@x.example\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("failed: the search failed: answered with status 431"),
            std::string::npos)
      << r.out;
}

TEST(Commands, SignOnIsCreatedOnlyWhenARealListLacksIt) {
  TempDir dir;
  const std::string listPath = "/admin/system/authentication-systems/";
  struct Case {
    const char* name;
    std::string script;  // scripted answers, if any
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::size_t posts;
  } cases[] = {
      {"absent: created",
       "",
       {"sso", "ensure"},
       0,
       "created Brenlo SSO: id \"brenlo\"",
       1},
      {"absent, check mode: nothing sent but GETs",
       "",
       {"sso", "ensure", "--check"},
       0,
       "Brenlo SSO is not registered; it would be created with id \"brenlo\"",
       0},
      {"a refused list is not an empty one",
       R"([{"path": ")" + listPath + R"(", "status": 500,
            "json": {"authentication-systems": []}}])",
       {"sso", "ensure"},
       1,
       "",
       0},
      {"nonsense",
       R"([{"path": ")" + listPath + R"(", "body": "<html>"}])",
       {"sso", "ensure"},
       1,
       "",
       0},
      {"creation refused",
       R"([{"method": "POST", "path": ")" + listPath + R"(", "status": 409,
            "json": {}}])",
       {"sso", "ensure"},
       1,
       "",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox server({.script_file = c.script.empty()
                                       ? ""
                                       : dir.write("script.json", c.script)});
    ASSERT_TRUE(server.running());
    auto r = RunRavlo(server, c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    if (c.status != 0) {
      EXPECT_NE(r.err.find("ravlo: "), std::string::npos);
    }
    const SandboxStats stats = server.stats();
    EXPECT_EQ(Requests(stats, "POST"), c.posts);
    EXPECT_EQ(Requests(stats, "PUT"), 0u);
  }
  // Once created, it is found.
  Sandbox server;
  ASSERT_TRUE(server.running());
  EXPECT_EQ(RunRavlo(server, {"sso", "ensure"}).exit_code, 0);
  auto again = RunRavlo(server, {"sso", "ensure", "-o", "json"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  const json j = json::parse(again.out);
  EXPECT_EQ(j["outcome"], "found");
  EXPECT_EQ(j["authentication_system"]["internal_private_key"], "(hidden)");
}

// A refused token or an untrusted certificate says which setting to look
// at, after the failure's own line.
TEST(Commands, FailuresASettingCausesHintAtTheSetting) {
  TempDir dir;
  struct Case {
    const char* name;
    int status;  // scripted for the group list; 0: none
    bool untrusted;
    std::string first;  // a part of the first line of standard error
    std::string hint;   // the start of its second line
  } cases[] = {
      {"401", 401, false, "ravlo: the group list was answered with status 401",
       "ravlo: hint: the server did not take the token; check RAVLO_TOKEN, "
       "RAVLO_TOKEN_FILE or the chosen profile's token_file"},
      {"403", 403, false, "ravlo: the group list was answered with status 403",
       "ravlo: hint: the server took the token but refused the request"},
      {"untrusted", 0, true,
       "/admin/groups/: TLS certificate verification failed",
       "ravlo: hint: the server's certificate is not trusted here; name the CA "
       "that signed it in SSL_CERT_FILE (or SSL_CERT_DIR), or in the chosen "
       "profile's trust_file"},
      {"500: no hint", 500, false,
       "ravlo: the group list was answered with status 500", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = R"([{"path": "/admin/groups/", "status": )" +
                               std::to_string(c.status) +
                               R"(, "json": {"groups": []}}])";
    Sandbox server(
        {.script_file = c.status == 0 ? "" : dir.write("script.json", script)});
    ASSERT_TRUE(server.running());
    Environment env = server.AppEnvironment("student@brenlo.example");
    if (c.untrusted)
      env["SSL_CERT_FILE"] = "/etc/ssl/certs/ca-certificates.crt";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"groups", "list"},
          {"enrol", "--group", "G", "-"}}) {
      SCOPED_TRACE(args[0]);
      auto r = RunProgram({.path = RavloPath(),
                           .args = args,
                           .env = env,
                           .input = "ada@x.example\n"});
      EXPECT_EQ(r.exit_code, 1);
      const std::size_t second = r.err.find('\n') + 1;
      EXPECT_NE(r.err.substr(0, second).find(c.first), std::string::npos)
          << r.err;
      if (c.hint.empty()) {
        EXPECT_EQ(r.err.find("hint"), std::string::npos) << r.err;
      } else {
        EXPECT_TRUE(r.err.substr(second).starts_with(c.hint)) << r.err;
      }
    }
  }
}

// Help and the version need no settings and send nothing; settings
// problems carry the program's name.
TEST(Commands, HelpAndVersionNeedNoSettings) {
  struct Case {
    std::vector<std::string> args;
    std::string start;
  } cases[] = {
      {{"--help"}, "usage: ravlo [OPTIONS] COMMAND"},
      {{"help", "enrol"}, "usage: ravlo enrol --group NAME"},
      {{"groups", "list", "--help"}, "usage: ravlo groups list"},
      {{"--version"}, "ravlo " RAVLO_VERSION "\nlibcurl "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = RunProgram({.path = RavloPath(), .args = c.args, .env = {}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.start)) << r.out;
    EXPECT_EQ(r.err, "");
  }
  auto version = RunProgram({.path = RavloPath(), .args = {"--version"}});
  EXPECT_NE(version.out.find("\nOpenSSL 3."), std::string::npos) << version.out;
  auto missing = RunProgram({.path = RavloPath(), .args = {"groups", "list"}});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err, "ravlo: missing settings: RAVLO_URL, RAVLO_TOKEN\n");
}

}  // namespace
}  // namespace ravlo::test
