// The config file's profiles as read, and each way a file can be wrong,
// named by file and line.
#include "cli/config_file.hpp"

#include <gtest/gtest.h>

namespace ravlo::cli {
namespace {

TEST(ConfigFile, ProfilesWithTheLineOfEachValue) {
  auto profiles = ParseConfig(R"(# two profiles
[staging]
url = "https://staging.example"
token_file = "~/.config/ravlo/staging.token"

[production]
trust_file = '/etc/ravlo/ca.pem'
proxy = "http://proxy.example:3128"
)",
                              "c.toml");
  ASSERT_TRUE(profiles) << profiles.error();
  ASSERT_EQ(profiles->size(), 2u);
  const Profile& staging = profiles->at("staging");
  EXPECT_EQ(staging.url.text, "https://staging.example");
  EXPECT_EQ(staging.url.line, 3u);
  // The tilde comes back as written; parsing does not expand it.
  EXPECT_EQ(staging.tokenFile.text, "~/.config/ravlo/staging.token");
  EXPECT_EQ(staging.tokenFile.line, 4u);
  // Lines count from 1, so 0 is free to mark a key that the profile lacks.
  EXPECT_EQ(staging.trustFile.line, 0u) << "not given";
  const Profile& production = profiles->at("production");
  EXPECT_EQ(production.trustFile.text, "/etc/ravlo/ca.pem");
  EXPECT_EQ(production.proxy.line, 8u);
  // An empty file is a valid one with no profiles, not an error.
  EXPECT_TRUE(ParseConfig("", "empty.toml").value().empty());
}

TEST(ConfigFile, EachFaultNamesFileAndLine) {
  struct Case {
    const char* text;
    std::string error;
  } cases[] = {
      {"[staging\n", "c.toml:1: "},
      {"[a]\nurl = \"x\"\nurl = \"y\"\n", "c.toml:3: "},
      {"url = \"https://x.example\"\n",
       "c.toml:1: url: settings belong to a profile: put them under [NAME]"},
      {"[a]\n\nurl = 443\n", "c.toml:3: profile a: url: a quoted string"},
      {"[a]\nproxy = \"\"\n", "c.toml:2: profile a: proxy: is empty"},
      {"[a]\ntoken_file = \"t\\u0000x\"\n",
       "c.toml:2: profile a: token_file: holds a control character"},
      {"[a]\ntoken = \"secret\"\n",
       "c.toml:2: profile a: token: the token is never kept here; put it in a "
       "file of its own (chmod 600) and name that file with token_file"},
      {"[a]\ntrustfile = \"x\"\n",
       "c.toml:2: profile a: unknown key \"trustfile\"; did you mean "
       "trust_file? (a profile takes url, token_file, trust_file, proxy)"},
      {"[a.b]\nurl = \"x\"\n", "c.toml:1: profile a: unknown key \"b\""},
      {"[a]\nurl = \"x\"\nk =\xcd\x81\n",
       "c.toml:3: a byte that is not ASCII; the config file is read as ASCII "
       "text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto profiles = ParseConfig(c.text, "c.toml");
    // Stops here if the text was accepted, since error() may only be read when parsing failed.
    ASSERT_FALSE(profiles);
    EXPECT_TRUE(profiles.error().starts_with(c.error)) << profiles.error();
  }
}

}  // namespace
}  // namespace ravlo::cli
