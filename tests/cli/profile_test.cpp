// Where ravlo takes the server and the token from: the environment, a
// token file, or a chosen profile of the config file, and what it refuses
// before sending anything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "cli/run_ravlo.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

// A config home holding ravlo/config.toml, files beside it, and an
// environment that reads it.
class Profiles : public ::testing::Test {
 public:
  // Fatal assertions cannot be used in a constructor, so a server that did not start is recorded
  // as a failure and the test body still runs.
  Profiles() { EXPECT_TRUE(server_.running()); }

  // Writes `name` under the config directory with `mode`.
  std::string file(const std::string& name, const std::string& text,
                   mode_t mode = 0600) {
    // The text is first written beside the ravlo directory and then moved into it, so a later call
    // with the same name replaces the earlier file.
    const std::string path = home_->write("ravlo-" + name, text);
    const std::string inDir = home_->path() + "/ravlo/" + name;
    ::mkdir((home_->path() + "/ravlo").c_str(), 0700);
    // The directory has to exist by now. The result of mkdir goes unchecked because from the
    // second call on it fails, finding the directory already there.
    EXPECT_EQ(::rename(path.c_str(), inDir.c_str()), 0);
    // Set explicitly, so that the umask has no say in the mode the program sees.
    EXPECT_EQ(::chmod(inDir.c_str(), mode), 0);
    return inDir;
  }

  // The staging profile, naming the sandbox and its CA.
  void stagingProfile(mode_t mode = 0600) {
    // The profile names this file by the bare name "token", so it has to lie beside config.toml.
    file("token", server_.token() + "\n");
    file("config.toml",
         "# profiles\n[staging]\nurl = \"" + server_.url() +
             "\"\ntoken_file = \"token\"\ntrust_file = \"" +
             SharedPki().file("ca.pem") + "\"\n\n[other]\nurl = \"" +
             "https://other.example\"\n",
         mode);
  }

  // No server or token in the environment, and a trust store that would
  // not take the sandbox's certificate: what works comes from the profile.
  Environment bare() const {
    // The path is read at the time of the call, so a test that replaces home_ must do so before it
    // calls this.
    return {{"XDG_CONFIG_HOME", home_->path()},
            {"HOME", "/nonexistent"},
            {"SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt"}};
  }

  // Passes `env` as given. Unlike RunRavlo it adds no server address or token, so a test decides
  // where each setting comes from.
  ProgramResult run(const Environment& env, std::vector<std::string> args) {
    return RunProgram(
        {.path = RavloPath(), .args = std::move(args), .env = env});
  }

  // Held by pointer so that a test can swap in an empty directory while the server keeps running.
  std::unique_ptr<TempDir> home_ = std::make_unique<TempDir>();
  // One server serves all runs of a test, so its request count grows from run to run; tests
  // compare it with a count taken just before.
  Sandbox server_;
};

TEST_F(Profiles, AChosenProfileGivesServerTokenAndTrust) {
  stagingProfile();
  // The first element spells out the pair type, which fixes the type of the list; the braced
  // elements after it convert to that.
  for (const auto& [how, env] :
       {std::pair<const char*, Environment>{"--profile", bare()},
        {"RAVLO_PROFILE",
         [&] {
           Environment e = bare();
           e["RAVLO_PROFILE"] = "staging";
           return e;
         }()},
        {"--profile wins over RAVLO_PROFILE",
         [&] {
           Environment e = bare();
           // "other" is a real profile with another url and no token, so the run could not succeed
           // if the variable won over the option.
           e["RAVLO_PROFILE"] = "other";
           return e;
         }()},
        // The same values in the environment are no conflict.
        {"the environment agrees", [&] {
           // Equal values are accepted, and the trace expected below still names the profile as
           // their source.
           Environment e = bare();
           e["RAVLO_URL"] = server_.url();
           e["RAVLO_TOKEN"] = server_.token();
           return e;
         }()}}) {
    SCOPED_TRACE(how);
    std::vector<std::string> args = {"-v", "groups", "list"};
    // Compared as a string, since == on two char pointers would compare addresses. This case alone
    // runs without --profile, so the variable has to choose the profile by itself.
    if (std::string(how) != "RAVLO_PROFILE") {
      args.insert(args.begin(), {"--profile", "staging"});
    }
    auto r = run(env, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Brenlo students"), std::string::npos) << r.out;
    // -v names each source, never the token.
    const std::string config = home_->path() + "/ravlo/config.toml";
    // All four environments must give this same text, up to the line break after "proxy none".
    EXPECT_NE(r.err.find("settings: url from profile staging (" + config +
                         ":3); token from the token_file of profile staging (" +
                         config +
                         ":4); trust from the trust_file of profile "
                         "staging (" +
                         config + ":5); proxy none\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(server_.token()), std::string::npos);
  }
}

TEST_F(Profiles, ATokenFileLosesOneLineBreak) {
  for (const char* ending : {"", "\n", "\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(ending));
    Environment env = server_.AppEnvironment("student@brenlo.example");
    // AppEnvironment is expected to supply a token, and RAVLO_TOKEN together with RAVLO_TOKEN_FILE
    // is refused, so the first has to go before the second is set.
    env.erase("RAVLO_TOKEN");
    env["RAVLO_TOKEN_FILE"] = file("token", server_.token() + ending);
    auto r = run(env, {"-v", "groups", "list"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The separators on both sides make sure that nothing else is said about the token's source.
    EXPECT_NE(r.err.find("; token from RAVLO_TOKEN_FILE; "), std::string::npos)
        << r.err;
  }
  // Two line breaks are a token that ends in one: the server refuses it.
  Environment env = server_.AppEnvironment("student@brenlo.example");
  env.erase("RAVLO_TOKEN");
  env["RAVLO_TOKEN_FILE"] = file("token", server_.token() + "\n\n");
  EXPECT_NE(run(env, {"groups", "list"}).exit_code, 0);
}

// Nothing is sent when the settings' sources disagree or cannot be trusted.
TEST_F(Profiles, RefusedBeforeAnythingIsSent) {
  // `arrange` gets the fixture and a bare environment, and sets up one refusal in them. The
  // fixture's members are public because these lambdas reach them through a Profiles reference,
  // which protected members would not allow from the test's derived class.
  struct Case {
    const char* name;
    std::function<void(Profiles&, Environment&)> arrange;
    std::vector<std::string> args;
    std::string error;  // a part of standard error
  } cases[] = {
      {"a token file others can read",
       [](Profiles& t, Environment& env) {
         env["RAVLO_URL"] = t.server_.url();
         env["RAVLO_TOKEN_FILE"] = t.file("token", t.server_.token(), 0644);
       },
       {"groups", "list"},
       "token: others may read or change it (mode 0644), and it holds the "
       "token, so it is not used; make it yours alone: chmod 600 "},
      {"a config file others can read",
       [](Profiles& t, Environment&) { t.stagingProfile(0640); },
       {"--profile", "staging", "groups", "list"},
       "config.toml: others may read or change it (mode 0640)"},
      {"RAVLO_URL differs from the profile's",
       [](Profiles& t, Environment& env) {
         t.stagingProfile();
         // The profile is valid by itself, so the disagreement is the only reason left to refuse.
         env["RAVLO_URL"] = "https://production.example";
       },
       {"--profile", "staging", "groups", "list"},
       "ravlo: RAVLO_URL is set and differs from the url of profile staging "
       "("},
      {"RAVLO_TOKEN differs from the profile's",
       [](Profiles& t, Environment& env) {
         t.stagingProfile();
         env["RAVLO_TOKEN"] = "another";
       },
       {"--profile", "staging", "groups", "list"},
       "ravlo: RAVLO_TOKEN is set and differs from the token of profile "
       "staging"},
      {"RAVLO_TOKEN_FILE differs from the profile's",
       [](Profiles& t, Environment& env) {
         t.stagingProfile();
         // This file differs from the profile's in both name and content.
         env["RAVLO_TOKEN_FILE"] = t.file("other-token", "another\n");
       },
       {"--profile", "staging", "groups", "list"},
       "ravlo: RAVLO_TOKEN_FILE is set and differs from the token of profile "
       "staging"},
      {"both token settings",
       [](Profiles& t, Environment& env) {
         // Both settings carry the same token and are still refused: agreement helps between the
         // environment and a profile, not between these two.
         env["RAVLO_URL"] = t.server_.url();
         env["RAVLO_TOKEN"] = t.server_.token();
         env["RAVLO_TOKEN_FILE"] = t.file("token", t.server_.token());
       },
       {"groups", "list"},
       "ravlo: RAVLO_TOKEN and RAVLO_TOKEN_FILE are both set"},
      {"a profile the file lacks",
       [](Profiles& t, Environment&) { t.stagingProfile(); },
       {"--profile", "prod", "groups", "list"},
       "ravlo: profile prod: not in "},
      {"no config file",
       [](Profiles&, Environment&) {},
       {"--profile", "staging", "groups", "list"},
       "ravlo: profile staging: "},
      {"a bad config file",
       [](Profiles& t, Environment&) {
         t.file("config.toml",
                "[staging]\nurl = \"https://a.example\"\nurl = "
                "\"https://b.example\"\n");
       },
       {"--profile", "staging", "groups", "list"},
       "/ravlo/config.toml:3: "},
      {"a misspelt key",
       [](Profiles& t, Environment&) {
         t.file("config.toml", "[staging]\ntokenfile = \"token\"\n");
       },
       {"--profile", "staging", "groups", "list"},
       "/ravlo/config.toml:2: profile staging: unknown key \"tokenfile\"; "
       "did you mean token_file?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, "no config file" would find the staging profile that an earlier case wrote. It
    // comes before bare() and arrange, which both use the new path.
    home_ = std::make_unique<TempDir>();  // a config home of its own
    Environment env = bare();
    c.arrange(*this, env);
    const std::size_t before = server_.stats().requests;
    auto r = run(env, c.args);
    // Settings that are refused exit with 2; a request that fails, as with the dead proxy in the
    // next test, exits with 1.
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(server_.token()), std::string::npos);
    EXPECT_EQ(server_.stats().requests, before);
  }
}

TEST_F(Profiles, AProfileIsReadOnlyWhenChosenAndItsProxyIsUsed) {
  // Either defect would stop the run if the file were read, so success shows that it was left
  // alone.
  file("config.toml", "[staging\n", 0644);  // broken, and open to others
  auto r =
      run(server_.AppEnvironment("student@brenlo.example"), {"groups", "list"});
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // A proxy that refuses connections: the request goes nowhere else.
  file("config.toml", "[via]\nurl = \"" + server_.url() +
                          "\"\ntoken_file = \"token\"\n" +
                          "proxy = \"http://127.0.0.1:1\"\n");
  file("token", server_.token() + "\n");
  // The profile's url is the sandbox itself, so a request that went round the proxy would be
  // counted.
  const std::size_t before = server_.stats().requests;
  auto proxied = run(bare(), {"--profile", "via", "-v", "groups", "list"});
  EXPECT_EQ(proxied.exit_code, 1);
  EXPECT_NE(proxied.err.find("; proxy from profile via ("), std::string::npos)
      << proxied.err;
  EXPECT_EQ(server_.stats().requests, before);
}

}  // namespace
}  // namespace ravlo::test
