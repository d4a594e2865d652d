// The command line as ravlo reads it: where options may stand, the forms
// of a value, what each command refuses and the words of each refusal.
#include "cli/arguments.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace ravlo::cli {
namespace {

// Taking a vector lets the tests write the arguments as a braced list. The program's name is not
// part of it: the first element is the first word after `ravlo`.
std::expected<Invocation, std::string> parse(
    std::vector<std::string_view> args) {
  return ParseArguments(args);
}

TEST(Arguments, OptionsAndTheirValuesInEveryForm) {
  // The rows move the format option before, between and after the command words, and write its
  // value apart, attached, and after "=", which is dropped for the short form too. The row for
  // "users find" names no format and so pins kText as the default; its "--" makes "-ada" a search
  // term rather than options. `argument` stays empty for a command that takes none.
  struct Case {
    std::vector<std::string_view> args;
    Command command;
    Format output;
    std::string argument;
  } cases[] = {
      {{"-o", "json", "groups", "list"},
       Command::kGroupsList,
       Format::kJson,
       ""},
      {{"groups", "list", "-o", "json"},
       Command::kGroupsList,
       Format::kJson,
       ""},
      {{"groups", "-ojson", "list"}, Command::kGroupsList, Format::kJson, ""},
      {{"groups", "list", "-o=json"}, Command::kGroupsList, Format::kJson, ""},
      {{"--output=json", "groups", "list"},
       Command::kGroupsList,
       Format::kJson,
       ""},
      {{"users", "find", "--", "-ada"},
       Command::kUsersFind,
       Format::kText,
       "-ada"},
      {{"auth-systems", "get", "x", "--output", "text"},
       Command::kAuthenticationSystemsGet,
       Format::kText,
       "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto inv = parse(c.args);
    // Stops the whole test at the first row that fails to parse, since the lines below read the
    // value; the trace names the row.
    ASSERT_TRUE(inv) << inv.error();
    EXPECT_EQ(inv->command, c.command);
    EXPECT_EQ(inv->output, c.output);
    EXPECT_EQ(inv->argument, c.argument);
  }

  // Mixes flags, options with values and the roster in one line. "-v" may stand before the
  // command, while the refusals below show that "--jobs" may not.
  auto enrol = parse({"-v", "enrol", "--group=Class", "-j", "4", "--check",
                      "--timeout", "2.5", "--group-id", "g1", "-"});
  ASSERT_TRUE(enrol) << enrol.error();
  EXPECT_EQ(enrol->command, Command::kEnrol);
  EXPECT_EQ(enrol->group, "Class");
  EXPECT_EQ(enrol->groupID, "g1");
  EXPECT_EQ(enrol->jobs, 4u);
  EXPECT_TRUE(enrol->check);
  EXPECT_TRUE(enrol->verbose);
  // The option is given in seconds and may have a fraction: 2.5 becomes 2500 ms.
  EXPECT_EQ(enrol->timeout, std::chrono::milliseconds(2500));
  // A lone "-" is an argument, not an option without a name.
  EXPECT_EQ(enrol->roster, "-");
  // The forms that fit in one argument; "-j 4" above covers the value standing apart.
  for (auto jobs : {"-j=8", "--jobs=8", "-j8"}) {
    auto inv = parse({"enrol", "--group", "G", jobs});
    ASSERT_TRUE(inv) << jobs << ": " << inv.error();
    EXPECT_EQ(inv->jobs, 8u) << jobs;
  }
}

TEST(Arguments, RefusalsSayWhatIsWrongAndWhatIsNear) {
  // Each text is compared whole, so a change of wording in the parser must be made here too. The
  // hint names the closest help that applies: `ravlo --help` for an unknown first word, `ravlo
  // users --help` for an unknown verb. "--grup-id" gets a suggestion and "--force" none. A missing
  // TERM and an empty one are told apart, "-o" and "--output" count as one option under its long
  // name, and 257 and 0 lie just outside the ranges allowed for jobs and timeout.
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  } cases[] = {
      {{}, "no command given (see ravlo --help)"},
      {{"grups", "list"},
       "unknown command grups; did you mean groups? (see ravlo --help)"},
      {{"users", "lst"},
       "unknown command users lst; did you mean list? (see ravlo users "
       "--help)"},
      {{"help", "enrl"},
       "unknown command enrl; did you mean enrol? (see ravlo --help)"},
      {{"users"}, "users needs a verb (see ravlo users --help)"},
      {{"users", "find"},
       "users find needs TERM (see ravlo users find --help)"},
      {{"users", "find", ""}, "users find: TERM is empty"},
      {{"enrol", "x.txt"}, "enrol needs --group NAME (see ravlo enrol --help)"},
      {{"enrol", "--group", "G", "--grup-id", "1"},
       "unknown option --grup-id; did you mean --group-id? (see ravlo enrol "
       "--help)"},
      {{"enrol", "--group", "G", "--force"},
       "unknown option --force (see ravlo enrol --help)"},
      {{"groups", "list", "--jobs", "2"},
       "groups list does not take --jobs (see ravlo groups list --help)"},
      {{"--jobs", "2", "enrol", "--group", "G"},
       "--jobs is an option of enrol: give it after the command (see ravlo "
       "enrol --help)"},
      {{"groups", "list", "extra"},
       "groups list: unexpected argument \"extra\" (see ravlo groups list "
       "--help)"},
      {{"users", "find", "--", "a", "--help"},
       "users find: unexpected argument \"--help\" (see ravlo users find "
       "--help)"},
      // One value for an option that takes one, never the last silently.
      {{"enrol", "--group", "A", "--group", "B"},
       "--group is given more than once; it takes one value (see ravlo enrol "
       "--help)"},
      {{"-o", "json", "groups", "list", "--output=text"},
       "--output is given more than once; it takes one value (see ravlo "
       "groups list --help)"},
      {{"groups", "list", "-o"},
       "--output needs a value (see ravlo groups list --help)"},
      {{"groups", "list", "-o", "yaml"},
       "--output: the format is text or json, not \"yaml\" (see ravlo groups "
       "list --help)"},
      {{"enrol", "--group", "G", "--jobs", "257"},
       "--jobs: a number from 1 to 256, not \"257\" (see ravlo enrol --help)"},
      {{"groups", "list", "--timeout", "0"},
       "--timeout: a number of seconds above 0 and at most 86400, not \"0\" "
       "(see ravlo groups list --help)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto inv = parse(c.args);
    // Must hold before error() is read, which is valid only when there is no value.
    ASSERT_FALSE(inv);
    EXPECT_EQ(inv.error(), c.error);
  }
}

TEST(Arguments, HelpAtEveryLevel) {
  // Asking with an option and asking with the `help` command must lead to the same text, as the
  // pairs for "users" and "users find" show. In the last row "--group" has no value and would be
  // refused otherwise, but the "--help" before it wins.
  struct Case {
    std::vector<std::string_view> args;
    std::string start;  // the help's first line
    std::string part;   // something only that help says
  } cases[] = {
      {{"--help"},
       "usage: ravlo [OPTIONS] COMMAND [ARGUMENTS]\n",
       "Exit status: 0 when everything asked was done"},
      {{"help"}, "usage: ravlo [OPTIONS] COMMAND [ARGUMENTS]\n", "Commands:"},
      {{"users", "--help"},
       "usage:\n  ravlo users find TERM\n",
       "  ravlo users list\n"},
      {{"help", "users"},
       "usage:\n  ravlo users find TERM\n",
       "  ravlo users list\n"},
      {{"users", "find", "-h"},
       "usage: ravlo users find TERM\n",
       "Examples:\n  ravlo users find"},
      {{"help", "users", "find"},
       "usage: ravlo users find TERM\n",
       "Examples:\n  ravlo users find"},
      {{"help", "enrol"},
       "usage: ravlo enrol --group NAME [OPTIONS] [ROSTER]\n",
       "  -j, --jobs N "},
      {{"enrol", "--help", "--group"},
       "usage: ravlo enrol --group NAME [OPTIONS] [ROSTER]\n",
       "--check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto inv = parse(c.args);
    ASSERT_TRUE(inv) << inv.error();
    // Help is a successful parse whose text travels in `help`, not an error.
    EXPECT_EQ(inv->command, Command::kHelp);
    // Only the start and one fragment are compared, so the rest of a help text can change without
    // touching this test.
    EXPECT_TRUE(inv->help.starts_with(c.start)) << inv->help;
    EXPECT_NE(inv->help.find(c.part), std::string::npos) << inv->help;
    // Every command's help ends with its examples and gives the statuses.
    if (c.args.size() > 1 || c.args[0] != "--help") {
      // Only the bare "--help" row skips this, as its own `part` already looks for the exit
      // status; the bare "help" row is checked here.
      EXPECT_NE(inv->help.find("Exit status"), std::string::npos);
    }
  }
  // Stands as a complete command line, with no command word after it.
  EXPECT_EQ(parse({"--version"})->command, Command::kVersion);
}

}  // namespace
}  // namespace ravlo::cli
