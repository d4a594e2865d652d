#include "cli/help_text.hpp"

#include <algorithm>
#include <vector>

namespace ravlo::cli {
namespace {

// Where an option's or a command's description starts.
constexpr std::size_t kColumn = 23;

bool isHelpFlag(const CLI::Option* o) {
  return o->check_lname("help") && o->get_expected_min() == 0;
}

// The app's own options (not its positionals); the help flag only at the
// top, where it is listed among the options of every command.
std::vector<const CLI::Option*> ownOptions(const CLI::App* app) {
  return app->get_options([app](const CLI::Option* o) {
    return !o->get_positional() &&
           (app->get_parent() == nullptr || !isHelpFlag(o));
  });
}

// Two columns: the term, then its description, whose later lines are
// indented to the column. A term too wide for it puts the description on
// the next line.
std::string row(const std::string& term, const std::string& description) {
  std::string text = "  " + term;
  if (description.empty()) return text + "\n";
  text += text.size() + 2 > kColumn ? "\n" + std::string(kColumn, ' ')
                                    : std::string(kColumn - text.size(), ' ');
  for (char c : description) {
    text += c;
    if (c == '\n') text += std::string(kColumn, ' ');
  }
  return text + "\n";
}

std::string optionRow(const CLI::Option* o) {
  std::string term = OptionSpelling(*o, true);
  if (o->get_snames().empty()) term = "    " + term;
  return row(term, o->get_description());
}

// What follows a command's words in its usage and in the command lists:
// its required options, then its operands.
std::string operands(const CLI::App* app, bool withOptional) {
  std::string text;
  for (const CLI::Option* o : ownOptions(app)) {
    if (o->get_required()) text += " " + OptionSpelling(*o, false);
  }
  if (withOptional && !ownOptions(app).empty()) text += " [OPTIONS]";
  for (const CLI::Option* o : app->get_options(
           [](const CLI::Option* p) { return p->get_positional(); })) {
    std::string name = o->get_name(true);
    if (o->get_items_expected_max() > 1) name += "...";
    text += o->get_required() ? " " + name : " [" + name + "]";
  }
  return text;
}

std::vector<const CLI::App*> subcommands(const CLI::App* app) {
  return app->get_subcommands([](const CLI::App*) { return true; });
}

// The commands under `app`, a noun's verbs each on a line of its own.
std::string commandRows(const CLI::App* app) {
  std::string text;
  for (const CLI::App* sub : subcommands(app)) {
    const auto verbs = subcommands(sub);
    if (verbs.empty()) {
      text +=
          row(CommandPath(*sub) + operands(sub, false), sub->get_description());
    }
    for (const CLI::App* verb : verbs) {
      text += row(CommandPath(*verb) + operands(verb, false),
                  verb->get_description());
    }
  }
  return text;
}

}  // namespace

std::string CommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* a = &app; a->get_parent() != nullptr;
       a = a->get_parent()) {
    path = path.empty() ? a->get_name() : a->get_name() + " " + path;
  }
  return path;
}

std::string OptionName(const CLI::Option& option) {
  return option.get_lnames().empty() ? "-" + option.get_snames().front()
                                     : "--" + option.get_lnames().front();
}

std::string OptionSpelling(const CLI::Option& option, bool withShort) {
  std::string text;
  if (withShort) {
    for (const std::string& s : option.get_snames()) text += "-" + s + ", ";
  }
  text += OptionName(option);
  if (option.get_expected_min() > 0) text += " " + option.get_type_name();
  return text;
}

void HelpFormat::Describe(const CLI::App* app, HelpPage page) {
  pages_[app] = std::move(page);
}

std::string HelpFormat::make_help(const CLI::App* app, std::string,
                                  CLI::AppFormatMode) const {
  const auto found = pages_.find(app);
  const HelpPage page = found == pages_.end() ? HelpPage{} : found->second;
  const CLI::App* top = app;
  while (top->get_parent() != nullptr) top = top->get_parent();
  const std::string path = CommandPath(*app);

  std::string text;
  if (app == top) {
    text = "usage: ravlo [OPTIONS] COMMAND [ARGUMENTS]\n";
  } else if (!subcommands(app).empty()) {
    text = "usage:\n";
    for (const CLI::App* verb : subcommands(app)) {
      text += "  ravlo " + CommandPath(*verb) + operands(verb, true) + "\n";
    }
  } else {
    text = "usage: ravlo " + path + operands(app, true) + "\n";
  }
  if (!page.prose.empty()) text += "\n" + page.prose;
  if (!subcommands(app).empty()) {
    text += "\nCommands:\n" + commandRows(app);
    text +=
        "\n" +
        std::string(app == top ? "ravlo COMMAND" : "ravlo " + path + " VERB") +
        " --help (or ravlo help " + (app == top ? "COMMAND" : path + " VERB") +
        ") describes each.\n";
  }
  if (app != top && !ownOptions(app).empty()) {
    text += "\nOptions:\n";
    for (const CLI::Option* o : ownOptions(app)) text += optionRow(o);
  }
  text += "\nOptions of every command:\n";
  for (const CLI::Option* o : ownOptions(top)) text += optionRow(o);
  if (!page.epilogue.empty()) text += "\n" + page.epilogue;
  if (!page.examples.empty()) text += "\nExamples:\n" + page.examples;
  return text;
}

}  // namespace ravlo::cli
