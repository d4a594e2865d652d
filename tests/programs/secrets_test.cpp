// The token and the three keys never show: every scenario of both programs
// runs under strace, and neither standard output nor standard error holds
// the token, its halves, the Basic credential made from it, a key or any
// line of a key's base64 body; no process the programs start (they start
// none) carries one of those on its command line. ravlo, which shows the
// public keys of the systems it lists, is held to the token and the private
// key.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_ravlo.hpp"
#include "internal/text/base64.hpp"
#include "support/https_peer.hpp"
#include "support/pki.hpp"
#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {
namespace {

constexpr const char* kStrace = "/usr/bin/strace";
// For the runs without a sandbox: its own form is right, and nothing else in
// any output looks like it.
constexpr const char* kToken = "TOKENZZQ7SECRETTOKENXXQQ2345ZZ77";
constexpr const char* kKeyVars[] = {"RAVLO_INTERNAL_PRIVATE_KEY",
                                    "RAVLO_INTERNAL_PUBLIC_KEY",
                                    "RAVLO_EXTERNAL_PUBLIC_KEY"};

// ravlo shows the public keys of the systems it lists, as the server holds
// them: only the private key is secret there.
constexpr const char* kPrivateKeyVars[] = {"RAVLO_INTERNAL_PRIVATE_KEY"};

std::string keyOf(const Environment& env, const char* var) {
  std::string key;
  if (auto k = env.find(var); k != env.end()) key = k->second;
  if (auto f = env.find(std::string(var) + "_FILE"); f != env.end()) {
    key = ReadFile(f->second);
  }
  return key;
}

// What must never be seen, for a run with this environment: the token and
// the keys named. An EC private key's PEM ends with its public point, so a
// line of it that the public keys also hold is public.
std::vector<std::string> SecretsOf(
    const Environment& env, std::span<const char* const> keyVars = kKeyVars) {
  std::string shown;
  for (const char* var : kKeyVars) {
    if (std::find_if(keyVars.begin(), keyVars.end(), [&](const char* v) {
          return std::string_view(v) == var;
        }) == keyVars.end()) {
      shown += keyOf(env, var);
    }
  }
  std::vector<std::string> secrets;
  if (auto t = env.find("RAVLO_TOKEN"); t != env.end()) {
    const std::string& token = t->second;
    secrets.push_back(token);
    secrets.push_back(token.substr(0, token.size() / 2));
    secrets.push_back(token.substr(token.size() / 2));
    secrets.push_back(internal::Base64("Token:" + token));
  }
  for (const char* var : keyVars) {
    const std::string key = keyOf(env, var);
    if (key.empty()) continue;
    secrets.push_back(key);
    std::istringstream lines(key);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("-----") && shown.find(line) == std::string::npos) {
        secrets.push_back(line);
      }
    }
  }
  return secrets;
}

// The keys given inline instead of as files.
Environment InlineKeys(Environment env) {
  for (const char* var : kKeyVars) {
    const std::string file = std::string(var) + "_FILE";
    env[var] = ReadFile(env[file]);
    env.erase(file);
  }
  return env;
}

struct Traced {
  ProgramResult result;
  // The argument vector of every execve, one line each.
  std::vector<std::string> execs;
};

Traced RunTraced(const std::string& program, const Environment& env,
                 std::optional<std::string> input,
                 const std::vector<std::string>& args = {}) {
  TempDir dir;
  const std::string trace = dir.path() + "/trace";
  std::vector<std::string> argv = {"-f", "-qq",         "-e",   "trace=execve",
                                   "-e", "signal=none", "-s",   "100000",
                                   "-o", trace,         program};
  argv.insert(argv.end(), args.begin(), args.end());
  Traced t;
  t.result = RunProgram(
      {.path = kStrace, .args = argv, .env = env, .input = std::move(input)});
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    // The environment is shown only as a count: the programs' settings are
    // meant to be there.
    if (line.find("execve(") != std::string::npos) t.execs.push_back(line);
  }
  return t;
}

// Neither output shows a secret, nor the command line of the program, and
// it starts no other.
void ExpectNoSecret(const Traced& t, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    EXPECT_EQ(t.result.out.find(secret), std::string::npos)
        << "standard output shows \"" << secret << "\":\n"
        << t.result.out;
    EXPECT_EQ(t.result.err.find(secret), std::string::npos)
        << "standard error shows \"" << secret << "\":\n"
        << t.result.err;
  }
  ASSERT_EQ(t.execs.size(), 1u) << t.execs.back();
  for (const std::string& secret : secrets) {
    EXPECT_EQ(t.execs[0].find(secret), std::string::npos) << t.execs[0];
  }
}

struct Scenario {
  std::string name;
  std::function<Environment(const Sandbox&)> env;
  std::optional<std::string> input = std::string();
  std::vector<std::string> args{};
  SandboxOptions server{};
};

class SecretsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto probe =
        RunProgram({.path = kStrace, .args = {"-o", "/dev/null", "/bin/true"}});
    if (probe.exit_code != 0) GTEST_SKIP() << "strace cannot trace here";
  }

  TempDir dir_;

  std::vector<Scenario> Scenarios() const {
    const std::string student = "student@brenlo.example";
    auto normal = [student](const Sandbox& s) {
      return s.AppEnvironment(student);
    };
    const std::string systemFound = dir_.write("found.json", R"({
        "users": [{"id": "s1", "email": "student@brenlo.example"}],
        "groups": [{"name": "Brenlo students", "id": "g1"}],
        "authentication-systems": [{"name": "Brenlo SSO", "id": "fe"}]})");
    // app-byid's lookup of "fe" must fail for the question to be asked: the
    // built-in 404 is JSON and decodes.
    const std::string missing = R"(
        {"method": "GET", "path": "/admin/system/authentication-systems/fe",
         "status": 404, "body": "no such system"})";
    const std::string systemMissing =
        dir_.write("missing.json", "[" + missing + "]");
    const std::string refuse = dir_.write("refuse.json", "[" + missing + R"(,
        {"method": "POST", "path": "/admin/system/authentication-systems/",
         "status": 422, "reason": "Refused", "json": {"error": "no"}}])");
    // Settings without a server behind them.
    auto offline = [normal](const Sandbox& s) {
      Environment env = normal(s);
      env["RAVLO_TOKEN"] = kToken;
      env["RAVLO_URL"] = "https://127.0.0.1:" + std::to_string(PickFreePort());
      return env;
    };
    return {
        {"system missing, answer Y",
         normal,
         "Y\n",
         {},
         {.script_file = systemMissing}},
        {"system missing, answer no, keys inline",
         [normal](const Sandbox& s) { return InlineKeys(normal(s)); },
         "no\n",
         {},
         {.script_file = systemMissing}},
        {"system found", normal, std::nullopt, {}, {.seed_file = systemFound}},
        {"creation refused", normal, "Y\n", {}, {.script_file = refuse}},
        {"user not found",
         [](const Sandbox& s) {
           return s.AppEnvironment("nobody@brenlo.example");
         },
         "Y\n"},
        {"unreachable server", offline, "Y\n"},
        {"untrusted server",
         [normal](const Sandbox& s) {
           Environment env = normal(s);
           env["SSL_CERT_FILE"] = SharedPki().file("rogue-ca.pem");
           return env;
         },
         "Y\n"},
        {"bad settings",
         [offline](const Sandbox& s) {
           Environment env = InlineKeys(offline(s));
           env["RAVLO_TOKEN"] = std::string(kToken) + "x";
           env["RAVLO_INTERNAL_PRIVATE_KEY"] += "\nnot a key";
           env["RAVLO_URL"] = "http://127.0.0.1";
           return env;
         }},
        {"missing settings",
         [offline](const Sandbox& s) {
           Environment env = offline(s);
           env.erase("RAVLO_USER_EMAIL");
           env.erase("RAVLO_EXTERNAL_PUBLIC_KEY_FILE");
           return env;
         }},
        {"--help", offline, std::nullopt, {"--help"}},
    };
  }
};

TEST_F(SecretsTest, NoScenarioShowsTheTokenOrAKey) {
  for (const std::string& program : {AppPath(), AppByIdPath()}) {
    for (const Scenario& sc : Scenarios()) {
      SCOPED_TRACE(program + ": " + sc.name);
      Sandbox server(sc.server);
      ASSERT_TRUE(server.running());
      const Environment env = sc.env(server);
      const auto secrets = SecretsOf(env);
      ASSERT_GE(secrets.size(), 4u + 3 * 2);

      const Traced t = RunTraced(program, env, sc.input, sc.args);
      ASSERT_FALSE(t.result.timed_out);
      EXPECT_TRUE(t.result.exit_code >= 0 && t.result.exit_code <= 2)
          << t.result.exit_code << "\n"
          << t.result.err;
      EXPECT_FALSE(t.result.out.empty() && t.result.err.empty());
      ExpectNoSecret(t, secrets);
    }
  }
}

// ravlo with its request trace on, for every command: the trace shows
// requests, never the token or the private key, and a private key the server
// holds is shown as "(hidden)".
TEST_F(SecretsTest, RavloWithTheTraceShowsNeither) {
  Sandbox probe;
  ASSERT_TRUE(probe.running());
  std::string key =
      ReadFile(probe.AppEnvironment("").at("RAVLO_INTERNAL_PRIVATE_KEY_FILE"));
  for (std::size_t at; (at = key.find('\n')) != std::string::npos;) {
    key.replace(at, 1, "\\n");
  }
  const std::string seed = dir_.write("keyed.json", R"({
      "users": [{"id": "s1", "email": "student@brenlo.example"}],
      "groups": [{"name": "Brenlo students", "id": "g1"}],
      "authentication-systems": [{"name": "Other", "id": "other",
                                  "internal_private_key": ")" +
                                                        key + R"("}]})");
  const std::string roster =
      dir_.write("roster.txt", "student@brenlo.example\n");
  const std::vector<std::vector<std::string>> commands = {
      {"sso", "ensure"},
      {"sso", "ensure", "--check", "-o", "json"},
      {"auth-systems", "list"},
      {"auth-systems", "list", "-o", "json"},
      {"auth-systems", "get", "other"},
      {"auth-systems", "get", "other", "-o", "json"},
      {"users", "find", "student@brenlo.example"},
      {"users", "list", "-o", "json"},
      {"groups", "list"},
      {"enrol", "--group", "Brenlo students", roster},
      {"enrol", "--group", "Brenlo students", "--check", "-o", "json", roster},
      {"--help"},
  };
  for (const auto& command : commands) {
    for (bool inlineKeys : {false, true}) {
      std::vector<std::string> args = {"-v"};
      args.insert(args.end(), command.begin(), command.end());
      SCOPED_TRACE("ravlo " + ::testing::PrintToString(args) +
                   (inlineKeys ? ", keys inline" : ""));
      Sandbox server({.seed_file = seed});
      ASSERT_TRUE(server.running());
      Environment env = server.AppEnvironment("student@brenlo.example");
      if (inlineKeys) env = InlineKeys(env);
      const Traced t = RunTraced(RavloPath(), env, std::nullopt, args);
      ASSERT_FALSE(t.result.timed_out);
      EXPECT_TRUE(t.result.exit_code >= 0 && t.result.exit_code <= 1)
          << t.result.exit_code << "\n"
          << t.result.err;
      EXPECT_FALSE(t.result.out.empty() && t.result.err.empty());
      ExpectNoSecret(t, SecretsOf(env, kPrivateKeyVars));
      if (command[0] == "auth-systems") {
        EXPECT_NE(t.result.out.find("(hidden)"), std::string::npos)
            << t.result.out;
      }
    }
  }
}

}  // namespace
}  // namespace ravlo::test
