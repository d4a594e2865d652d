// `ravlo plan` and `ravlo apply` as processes against the stand-in server:
// the example organisation planned, applied and applied again; every
// action; the files refused before anything is sent. The JSON lines are
// read back with a real parser and the requests from the server's log.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/json_lines.hpp"
#include "cli/run_ravlo.hpp"

namespace ravlo::test {
namespace {

using nlohmann::json;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ProgramResult Ravlo(const Sandbox& server, std::vector<std::string> args,
                    const Environment& extra = {}) {
  Environment env = server.AppEnvironment("student@brenlo.example");
  for (const auto& [k, v] : extra) env[k] = v;
  return RunProgram(
      {.path = RavloPath(), .args = std::move(args), .env = std::move(env)});
}

std::size_t Writes(const SandboxStats& stats) {
  return Requests(stats, "POST") + Requests(stats, "PUT");
}

// The summary, without its time.
json Summary(const std::vector<json>& lines) {
  json s = lines.empty() ? json() : lines.back();
  EXPECT_TRUE(s.value("summary", false)) << s;
  s.erase("seconds");
  return s;
}

TEST(Apply, TheExampleOrganisationPlannedAppliedAndAppliedAgain) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::copy(SourceDir() + "/examples/organisation.yaml", dir.path());
  fs::copy(SourceDir() + "/examples/organisation",
           dir.path() + "/organisation");
  const std::string keys = dir.path() + "/organisation";
  ASSERT_EQ(RunProgram({.path = "/bin/bash",
                        .args = {SourceDir() + "/scripts/make-keys.sh", keys},
                        .env = {{"PATH", "/usr/bin:/bin"}}})
                .exit_code,
            0);
  const std::string privateKey = ReadFile(keys + "/internal-private.pem");
  const std::string publicKey = ReadFile(keys + "/external-public.pem");
  const Environment env = {{"RAVLO_EXTERNAL_PUBLIC_KEY", publicKey}};
  const std::string file = dir.path() + "/organisation.yaml";
  Sandbox server;
  ASSERT_TRUE(server.running());

  auto plan = Ravlo(server, {"plan", "-o", "json", "-v", file}, env);
  EXPECT_EQ(plan.exit_code, 0) << plan.err;
  std::vector<json> lines;
  ASSERT_NO_THROW(lines = JsonLines(plan.out)) << plan.out;
  EXPECT_EQ(Summary(lines), json::parse(R"({"summary":true,"would_create":4,
    "exists":3,"drift":0,"would_join":6,"missing":0,"ambiguous":0,
    "not_found":0,"failed":0,"duplicates":0,"interrupted":false,
    "not_started":0})"));
  for (const json& j : lines) {
    if (j.contains("summary")) continue;
    SCOPED_TRACE(j.dump());
    for (const char* key : {"kind", "key", "action", "id", "diff", "detail"}) {
      EXPECT_TRUE(j.contains(key)) << key;
    }
    if (j["kind"] == "member") {
      EXPECT_EQ(j["action"], "join");
    }
  }
  EXPECT_EQ(Writes(server.stats()), 0u) << "a plan sends GETs only";
  auto check = Ravlo(server, {"apply", "--check", file}, env);
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_NE(check.out.find("create authentication_system \"Brenlo SSO\""),
            std::string::npos)
      << check.out;
  EXPECT_EQ(Writes(server.stats()), 0u) << "apply --check is the plan";

  auto apply = Ravlo(server, {"apply", "-o", "json", "-v", file}, env);
  EXPECT_EQ(apply.exit_code, 0) << apply.err << apply.out;
  lines = JsonLines(apply.out);
  EXPECT_EQ(Summary(lines), json::parse(R"({"summary":true,"created":4,
    "exists":3,"drift":0,"joined":6,"missing":0,"ambiguous":0,
    "not_found":0,"refused":0,"invalid":0,"failed":0,"skipped":0,
    "duplicates":0,"interrupted":false,"not_started":0})"));
  for (const json& j : lines) {
    if (j.value("kind", "") == "user" && j["outcome"] == "created") {
      EXPECT_FALSE(j["id"].get<std::string>().empty()) << j;
    }
  }
  const SandboxStats applied = server.stats();
  EXPECT_EQ(Requests(applied, "POST"), 4u);
  EXPECT_EQ(Requests(applied, "PUT"), 6u);

  auto again = Ravlo(server, {"apply", file}, env);
  EXPECT_EQ(again.exit_code, 0) << again.err << again.out;
  EXPECT_EQ(Requests(server.stats(), "POST"), 4u) << "nothing created again";
  EXPECT_EQ(Requests(server.stats(), "PUT"), 12u) << "every join re-sent";
  EXPECT_NE(again.out.find("exists authentication_system \"Brenlo SSO\""),
            std::string::npos)
      << again.out;

  // No key's text, in any output or trace.
  for (const ProgramResult* r : {&plan, &check, &apply, &again}) {
    for (const std::string& key : {privateKey, publicKey}) {
      const std::string body = key.substr(key.find('\n') + 1, 40);
      EXPECT_EQ(r->out.find(body), std::string::npos);
      EXPECT_EQ(r->err.find(body), std::string::npos);
    }
    EXPECT_EQ(r->out.find("PRIVATE KEY"), std::string::npos);
  }
}

TEST(Apply, EveryActionOnTheServersRecords) {
  TempDir dir;
  Sandbox server({.seed_file = dir.write("seed.json", R"({
    "users": [{"id": "u-bob", "email": "bob@x.example", "firstname": "Bob"},
              {"id": "u-t1", "email": "twin@x.example"},
              {"id": "u-t2", "email": "TWIN@x.example"}],
    "groups": [{"name": "Solo", "id": "g-solo"},
               {"name": "Twins", "id": "g-t1"}, {"name": "Twins", "id": "g-t2"}],
    "authentication-systems": [{"name": "Sys", "id": "s1", "type": "internal",
      "external_public_key": "old key"}]})")});
  ASSERT_TRUE(server.running());
  const std::string file = dir.write("org.yaml", R"(
authentication_systems:
  - name: Sys
    type: external
    external_public_key_env: NEW_KEY
users:
  - {email: bob@x.example, firstname: Robert}
  - email: twin@x.example
groups:
  - name: Solo
    members: [bob@x.example, nobody@x.example, twin@x.example]
  - name: Twins
    members: [bob@x.example]
  - name: Gone
    members: [bob@x.example]
)");
  const Environment env = {{"NEW_KEY", "new key text"}};

  auto plan = Ravlo(server, {"plan", "-o", "json", file}, env);
  EXPECT_EQ(plan.exit_code, 0) << plan.err;
  std::map<std::string, json> items;
  for (const json& j : JsonLines(plan.out)) {
    if (!j.contains("summary")) {
      items[j["kind"].get<std::string>() + " " + j["key"].get<std::string>() +
            (j.contains("group") ? " " + j["group"].get<std::string>() : "")] =
          j;
    }
  }
  struct Want {
    const char* item;
    const char* action;
  } want[] = {
      {"authentication_system Sys", "drift"},
      {"user bob@x.example", "drift"},
      {"user twin@x.example", "ambiguous"},
      {"group Solo", "exists"},
      {"member bob@x.example Solo", "join"},
      {"member nobody@x.example Solo", "not-found"},
      {"member twin@x.example Solo", "ambiguous"},
      {"group Twins", "ambiguous"},
      {"group Gone", "missing"},
  };
  EXPECT_EQ(items.size(), std::size(want)) << plan.out;
  for (const Want& w : want) {
    SCOPED_TRACE(w.item);
    ASSERT_TRUE(items.contains(w.item)) << plan.out;
    EXPECT_EQ(items[w.item]["action"], w.action);
  }
  const json& sys = items["authentication_system Sys"];
  ASSERT_EQ(sys["diff"].size(), 2u) << sys;
  // In the file's order; the keys as fingerprints.
  EXPECT_EQ(sys["diff"][0], json::parse(R"({"field":"type",
    "server":"internal","file":"external"})"));
  EXPECT_EQ(sys["diff"][1]["field"], "external_public_key");
  for (const char* side : {"server", "file"}) {
    EXPECT_TRUE(sys["diff"][1][side].get<std::string>().starts_with("sha256:"))
        << sys;
  }
  EXPECT_NE(sys["diff"][1]["server"], sys["diff"][1]["file"]);
  EXPECT_EQ(plan.out.find("new key text"), std::string::npos);
  EXPECT_EQ(items["user bob@x.example"]["diff"],
            json::parse(R"([{"field":"firstname","server":"Bob",
              "file":"Robert"}])"));
  EXPECT_EQ(Writes(server.stats()), 0u);

  auto apply = Ravlo(server, {"apply", file}, env);
  EXPECT_EQ(apply.exit_code, 1) << "drift, ambiguity and a missing group";
  EXPECT_EQ(Requests(server.stats(), "POST"), 0u) << "drift is not fixed";
  EXPECT_EQ(Requests(server.stats(), "PUT"), 1u) << "bob joins Solo only";
  EXPECT_NE(apply.out.find("joined member bob@x.example in \"Solo\""),
            std::string::npos)
      << apply.out;
}

TEST(Apply, ABadFileIsRefusedWithItsPlaceAndNothingSent) {
  TempDir dir;
  Sandbox server;
  ASSERT_TRUE(server.running());
  dir.write("roster.csv", "email,is_admin\na@x.example,maybe\n");
  struct Case {
    const char* name;
    const char* yaml;
    const char* err;  // after "ravlo: FILE"
  } cases[] = {
      {"YAML syntax", "users: [a@x.example\n", ":2:1: "},
      {"an unknown section", "people: []\n", ":1:9: unknown section"},
      {"an unknown key", "users:\n  - {email: a@x.example, age: 3}\n",
       ":2:31: unknown key \"age\" of a user"},
      {"a wrong kind",
       "authentication_systems:\n  - name: S\n    priority: high\n",
       ":3:15: priority is a whole number"},
      {"a flag that is not one",
       "users:\n  - {email: a@x.example, is_admin: yes}\n",
       ":2:36: is_admin is true or false"},
      {"a system without its name", "authentication_systems:\n  - type: x\n",
       ":2:5: an authentication system needs its name"},
      {"a user without its email", "users:\n  - firstname: Ada\n",
       ":2:5: a user needs its email"},
      {"a user given twice",
       "users:\n  - email: a@x.example\n  - email: A@x.example\n",
       ":3:5: the user A@x.example is also at "},
      {"a system given twice",
       "authentication_systems:\n  - name: S\n  - name: S\n",
       ":3:5: the authentication system \"S\" is also at "},
      {"a private key inline",
       "authentication_systems:\n  - name: S\n    internal_private_key: x\n",
       ":3:27: internal_private_key: a private key is never written in the "
       "file"},
      {"a roster that cannot be read", "users:\n  - from: none.csv\n",
       ":2:11: "},
      {"a roster with a bad row", "users:\n  - from: roster.csv\n", ":2:11: "},
      {"a key file that cannot be read",
       "authentication_systems:\n  - name: S\n    "
       "internal_private_key_file: none.pem\n",
       ":3:32: internal_private_key_file: none.pem: cannot read the file"},
      {"a variable that is not set",
       "authentication_systems:\n  - name: S\n    external_public_key_env: "
       "NOT_SET_ANYWHERE\n",
       ":3:30: external_public_key_env: the variable NOT_SET_ANYWHERE is not "
       "set"},
      {"a member that is not an address",
       "groups:\n  - name: G\n    members: [not an address]\n",
       ":3:15: not an e-mail address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.write("bad.yaml", c.yaml);
    for (const char* command : {"plan", "apply"}) {
      auto r = Ravlo(server, {command, file});
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_TRUE(r.err.starts_with("ravlo: " + file + c.err)) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_TRUE(server.stats().log.empty()) << "nothing sent";
}

// Ctrl-C while the joins are held at the server: apply starts no new item,
// lets those in flight end, reports them and exits 130.
TEST(Apply, AnInterruptStartsNothingNewAndReportsWhatWasDone) {
  TempDir dir;
  Sandbox server(
      {.users = 20, .script_file = dir.write("s.json", HeldJoins(1000))});
  ASSERT_TRUE(server.running());
  std::string members;
  for (int i = 1; i <= 20; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "      - user%05d@generated.example\n", i);
    members += line;
  }
  const std::string file =
      dir.write("org.yaml",
                "groups:\n  - name: Brenlo students\n    members:\n" + members);
  TestPipe err;
  ChildProcess run;
  ASSERT_TRUE(StartRavlo(run, server,
                         {"apply", "-o", "json", "--jobs", "2", file},
                         err.writeEnd()));
  err.closeWriteEnd();
  ASSERT_TRUE(WaitForJoins(server, 2));
  kill(run.pid(), SIGINT);
  const ProgramResult r = run.Finish(std::chrono::seconds(30));
  EXPECT_EQ(r.exit_code, 130) << r.out;
  const std::vector<json> lines = JsonLines(r.out);
  ASSERT_FALSE(lines.empty());
  const std::size_t joins = Requests(server.stats(), "PUT");
  const json& summary = lines.back();
  EXPECT_EQ(summary["interrupted"], true);
  EXPECT_EQ(summary["joined"], joins);
  EXPECT_EQ(summary["not_started"], 20 - joins);
  EXPECT_EQ(lines.size(), joins + 2) << "the group, each join, the summary";
}

TEST(Apply, APlanThatCannotReadExitsOne) {
  TempDir dir;
  Sandbox server({.script_file = dir.write("script.json", R"([
    {"method": "GET", "path": "/admin/groups/", "status": 500,
     "json": {"groups": []}}])")});
  ASSERT_TRUE(server.running());
  const std::string file =
      dir.write("org.yaml", "groups:\n  - {name: Staff, members: []}\n");
  auto plan = Ravlo(server, {"plan", file});
  EXPECT_EQ(plan.exit_code, 1) << plan.out;
  EXPECT_NE(plan.out.find("failed group \"Staff\""), std::string::npos)
      << plan.out;
}

}  // namespace
}  // namespace ravlo::test
