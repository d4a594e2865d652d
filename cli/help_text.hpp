// The layout of `ravlo`'s help texts, drawn from the CLI11 command tree so
// that the commands and options listed are the ones the parser takes.
//
//   usage: ravlo enrol --group NAME [OPTIONS] [ROSTER]
//
//   <what the command does>
//
//   Options:
//     --group NAME     the group's name, compared exactly
//   ...
//   Options of every command:
//   ...
//   Examples:
//     ravlo enrol --group "Brenlo students" --check class-3b.csv
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <string>

namespace ravlo::cli {

// What a command's help says besides its usage, options and subcommands.
// Each part is empty or whole lines, each ending in "\n".
struct HelpPage {
  std::string prose;     // after the usage line
  std::string epilogue;  // after the options (the settings, exit statuses)
  std::string examples;  // last, one command a line
};

class HelpFormat : public CLI::Formatter {
 public:
  // The page of `app`; an app without one has only usage and options.
  void Describe(const CLI::App* app, HelpPage page);

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;

 private:
  std::map<const CLI::App*, HelpPage> pages_;
};

// "users find": the words that select `app` under the program.
[[nodiscard]] std::string CommandPath(const CLI::App& app);

// "--output", or "-x" for an option with no long name.
[[nodiscard]] std::string OptionName(const CLI::Option& option);

// "--output FORMAT" or "-o, --output FORMAT": how an option is written in
// help and usage.
[[nodiscard]] std::string OptionSpelling(const CLI::Option& option,
                                         bool withShort);

}  // namespace ravlo::cli
