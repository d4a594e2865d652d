// The shell completions: `ravlo completion SHELL` prints the installed
// files, and the bash function, driven through COMP_WORDS as readline
// would, offers the commands, options, values and files that the program
// takes, the same ones its help texts list.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "cli/run_ravlo.hpp"

namespace ravlo::test {
namespace {

using Words = std::set<std::string>;

// Makes one bash word of any text. A single quote inside closes the quoting, is escaped, and opens
// it again, so it's becomes 'it'\''s'. An empty word becomes '', which keeps its place in
// COMP_WORDS.
std::string shellQuoted(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Completion : public ::testing::Test {
 protected:
  // Runs before each test with an empty environment, so printing the script must not depend on any
  // setting.
  Completion() {
    auto r = RunProgram(
        {.path = RavloPath(), .args = {"completion", "bash"}, .env = {}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    script_ = dir_.write("ravlo.bash", r.out);
  }

  // What _ravlo offers for the command line `words`, the last one being
  // completed.
  Words offered(const std::vector<std::string>& words) const {
    std::string line = "source " + shellQuoted(script_) + "; COMP_WORDS=(";
    for (const std::string& w : words) line += shellQuoted(w) + " ";
    // COMP_CWORD is the zero-based index of the last word: 1 for {"ravlo", "gr"}. The list must
    // not be empty, or size() - 1 wraps around.
    line += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; _ravlo; printf '%s\\n' \"${COMPREPLY[@]}\"";
    // HOME is the test's own directory, so a config file written under .config/ravlo there is the
    // one whose profiles are offered.
    auto r = RunProgram({.path = "/bin/bash",
                         .args = {"--norc", "-c", line},
                         .env = {{"HOME", dir_.path()}}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    Words out;
    std::istringstream in(r.out);
    for (std::string w; std::getline(in, w);) {
      // With an empty COMPREPLY, printf still prints one blank line. Dropping it makes "nothing
      // offered" an empty set.
      if (!w.empty()) out.insert(w);
    }
    return out;
  }

  // The exit status is not looked at here; callers assert that the text they get lists something.
  static std::string help(std::vector<std::string> words) {
    words.push_back("--help");
    return RunProgram({.path = RavloPath(), .args = words, .env = {}}).out;
  }

  TempDir dir_;
  std::string script_;
};

TEST_F(Completion, ScriptsArePrintedAsInstalledWithoutSettings) {
  for (const auto& [shell, file] :
       {std::pair{"bash", "ravlo.bash"}, std::pair{"zsh", "_ravlo"}}) {
    SCOPED_TRACE(shell);
    auto r = RunProgram({.path = RavloPath(), .args = {"completion", shell}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The output must equal the source file byte for byte, so a changed line ending would fail
    // too.
    EXPECT_EQ(r.out, ReadFile(SourceDir() + "/cli/completion/" + file));
  }
  auto r = RunProgram({.path = RavloPath(), .args = {"completion", "fish"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("bash or zsh, not \"fish\""), std::string::npos)
      << r.err;
}

TEST_F(Completion, BashOffersCommandsValuesAndFiles) {
  dir_.write("class-3b.csv", "email\n");
  dir_.write("class-4a.txt", "");
  // A path prefix shared by both files: completing it alone offers both, and adding "3" leaves
  // only class-3b.csv.
  const std::string files = dir_.path() + "/class-";
  struct Case {
    std::vector<std::string> words;
    Words offered;
  } cases[] = {
      {{"ravlo", "gr"}, {"groups"}},
      {{"ravlo", "-v", "us"}, {"users"}},
      {{"ravlo", "users", ""}, {"find", "list", "create"}},
      {{"ravlo", "auth-systems", "g"}, {"get"}},
      {{"ravlo", "groups", "list", "-o", ""}, {"text", "json"}},
      {{"ravlo", "-o", "j"}, {"json"}},
      // readline splits --output=json at the "=".
      {{"ravlo", "groups", "list", "--output", "=", ""}, {"text", "json"}},
      {{"ravlo", "--output", "=", "json", "enrol", "--cr"},
       {"--create-missing"}},
      {{"ravlo", "enrol", "--group", "Brenlo students", files},
       {files + "3b.csv", files + "4a.txt"}},
      {{"ravlo", "users", "create", "-j", "4", files + "3"},
       {files + "3b.csv"}},
      {{"ravlo", "enrol", "--jobs", ""}, {}},
      {{"ravlo", "users", "find", ""}, {}},
      {{"ravlo", "help", "users", "c"}, {"create"}},
      {{"ravlo", "completion", ""}, {"bash", "zsh"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(offered(c.words), c.offered);
  }

  // The profiles of the config file, by name.
  ::mkdir((dir_.path() + "/.config").c_str(), 0700);
  ::mkdir((dir_.path() + "/.config/ravlo").c_str(), 0700);
  // The second header has a trailing comment, which must not become part of the offered name.
  dir_.write(".config/ravlo/config.toml",
             "[staging]\nurl = \"https://a.example\"\n[production] # live\n");
  EXPECT_EQ(offered({"ravlo", "--profile", ""}),
            (Words{"staging", "production"}));
}

// Every command and option that a help text lists is offered where it
// applies, and nothing else: the script keeps up with the parser.
TEST_F(Completion, BashOffersWhatTheHelpLists) {
  // A command row is indented by exactly two spaces, so deeper continuation lines don't match. The
  // lazy group ends at the first double space: "  users find TERM  Finds" gives "users find TERM".
  const std::regex commandRow("^  ([a-z].*?)(  |$)");
  const std::regex optionRow("^ +(-.*?)(  |$)");
  // The character before the dash must be a space, a comma or the start, so a hyphen inside a word
  // begins no option. "-o, --output FORMAT" yields -o and --output.
  const std::regex option("(^|[ ,])(--?[a-zA-Z][a-zA-Z0-9-]*)");
  const std::regex word("[a-z][a-z0-9-]*");
  // Collects the rows of the sections whose heading starts with `section`: leading command words,
  // or every spelling of each option.
  const auto listed = [&](const std::string& text, const std::string& section,
                          bool options) {
    Words out;
    bool in = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // A blank line ends the section. A flush-left line ending in a colon opens or closes it,
      // depending on its name.
      if (line.empty()) in = false;
      if (line.ends_with(":") && !line.starts_with(" ")) {
        in = line.starts_with(section);
        continue;
      }
      std::smatch m;
      if (!in ||
          !std::regex_search(line, m, options ? optionRow : commandRow)) {
        continue;
      }
      const std::string term = m[1];
      if (!options) {
        // "users find TERM", "enrol --group NAME [ROSTER]": the words.
        std::string words;
        std::istringstream in(term);
        // Stops at the first word that is not plain lower case: "enrol --group NAME [ROSTER]"
        // leaves "enrol".
        for (std::string w; in >> w && std::regex_match(w, word);) {
          words += (words.empty() ? "" : " ") + w;
        }
        out.insert(words);
        continue;
      }
      for (std::sregex_iterator i(term.begin(), term.end(), option), end;
           i != end; ++i) {
        out.insert((*i)[2]);
      }
    }
    return out;
  };

  const Words commands = listed(help({}), "Commands", false);
  // With nothing parsed, the loop below would check no command and still pass.
  ASSERT_FALSE(commands.empty());
  Words nouns;
  // For a one-word command find gives npos and substr keeps it whole. "users find" and "users
  // list" both become "users", which the set holds once.
  for (const std::string& c : commands) nouns.insert(c.substr(0, c.find(' ')));
  EXPECT_EQ(offered({"ravlo", ""}), nouns);
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    if (command == "help") continue;  // its --help is the program's
    std::vector<std::string> words{"ravlo"};
    std::istringstream in(command);
    for (std::string w; in >> w;) words.push_back(w);
    // The help run leaves out the leading "ravlo", which only the completion line needs.
    const std::string text =
        help(std::vector<std::string>(words.begin() + 1, words.end()));
    Words options = listed(text, "Options", true);
    ASSERT_FALSE(options.empty()) << text;
    // A lone dash is a prefix of short and long options alike, so the whole set comes back and the
    // comparison catches both missing and extra ones.
    words.push_back("-");
    EXPECT_EQ(offered(words), options);
  }
}

}  // namespace
}  // namespace ravlo::test
