#include "cli/arguments.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace ravlo::cli {
namespace {

// Which options a command takes, as a set of bits.
enum : unsigned {
  kCheckOption = 1,
  kGroupOption = 2,
  kGroupIDOption = 4,
  kJobsOption = 8,
};

// One command of ravlo: its words, operand, options and help text.
struct CommandForm {
  std::string_view noun;
  std::string_view verb;  // empty: the noun alone is the command
  Command command;
  std::string_view operand;  // empty: none
  bool operandOptional;
  unsigned options;
  std::string_view help;
};

constexpr std::string_view kCommonOptions = R"(
Options of every command:
  -o, --output FORMAT  text (the default) or json: one JSON object a line on
                       standard output, nothing else there
  -v, --verbose        one line per request on standard error: method, path
                       and query, status, protocol, new or reused
                       connection, time
      --timeout SECONDS  give up a request not answered within this time
                       (default: no limit)
  -h, --help           this text
)";

constexpr CommandForm kCommands[] = {
    {"users", "find", Command::kUsersFind, "TERM", false, 0,
     R"(usage: ravlo users find TERM

Prints the record of the first user that the server's search finds for TERM
(an e-mail address, a login or a name). Exit status 1 when there is none.
)"},
    {"users", "list", Command::kUsersList, "", false, 0,
     R"(usage: ravlo users list

Prints the first page (up to 1000) of the server's user list.
)"},
    {"groups", "list", Command::kGroupsList, "", false, 0,
     R"(usage: ravlo groups list

Prints the server's groups with their identifiers and member counts.
)"},
    {"auth-systems", "list", Command::kAuthenticationSystemsList, "", false, 0,
     R"(usage: ravlo auth-systems list

Prints the server's authentication systems. The private key is shown as
(hidden); the public keys as they are.
)"},
    {"auth-systems", "get", Command::kAuthenticationSystemsGet, "ID", false, 0,
     R"(usage: ravlo auth-systems get ID

Prints the authentication system with identifier ID; its private key is
shown as (hidden). Exit status 1 when the server has none.
)"},
    {"sso", "ensure", Command::kSignOnEnsure, "", false, kCheckOption,
     R"(usage: ravlo sso ensure [--check]

Makes sure the server knows the organisation's single-sign-on service
"Brenlo SSO": finds it by name, or creates it (the same record as app's)
when the server's list, answered with status 200, does not hold it. Says
which it did. Any other answer or failure of the lookup ends it with exit
status 1 and nothing created.

  --check   look only: say whether it would be created

Needs RAVLO_SSO_URL, RAVLO_ORG_DOMAIN and the three keys besides RAVLO_URL
and RAVLO_TOKEN (see ravlo --help).
)"},
    {"enrol", "", Command::kEnrol, "ROSTER", true,
     kCheckOption | kGroupOption | kGroupIDOption | kJobsOption,
     R"(usage: ravlo enrol --group NAME [--group-id ID] [--jobs N] [--check] [ROSTER]

Enrols every address of ROSTER (a file; standard input when absent or "-")
in the group named NAME. The group is found once, by exact name, before any
user; when no group or several have that name, nothing is enrolled (exit 1).

Then, for each address: the user whose e-mail equals it (letter case aside)
is looked up and added to the group. Outcomes: enrolled, not-found (no user
with that address), refused (the server said no: its status and answer),
invalid (not an e-mail address; nothing sent), failed (no answer or a
nonsense one). Running the same roster again is safe.

The roster: one address a line (blank lines and lines beginning with "#"
skipped), or CSV whose first line has a column "email". An address given
twice is enrolled once and counted as a duplicate.

  --group NAME     the group's name, compared exactly
  --group-id ID    which of several groups named NAME
  --jobs N         addresses in flight at once, 1 to 256 (default 16)
  --check          look only: resolve the group and every user and report
                   would-enrol in place of enrolled; no change is sent

Text output: a line for each address that was not enrolled, then the
counts. On a terminal a progress line on standard error. With --output
json: one object per address as it completes (email, line, outcome,
user_id, group_id, detail), then one summary object: "summary": true and
the count of each outcome under the outcome's name.

Ctrl-C or SIGTERM: no new address is started, those in flight finish,
everything done is reported, exit status 130. A second Ctrl-C ends at once.
)"},
};

const CommandForm* findCommand(std::string_view noun, std::string_view verb) {
  for (const CommandForm& s : kCommands) {
    if (s.noun == noun && s.verb == verb) return &s;
  }
  return nullptr;
}

bool isNoun(std::string_view noun) {
  for (const CommandForm& s : kCommands) {
    if (s.noun == noun) return true;
  }
  return false;
}

// `ravlo users --help`: the verbs of a noun.
std::string nounHelp(std::string_view noun) {
  std::string text = "usage:\n";
  for (const CommandForm& s : kCommands) {
    if (s.noun != noun) continue;
    text += "  ravlo " + std::string(s.noun) + " " + std::string(s.verb);
    if (!s.operand.empty()) text += " " + std::string(s.operand);
    text += "\n";
  }
  return text + "\nSee ravlo " + std::string(noun) + " VERB --help.\n";
}

std::string commandName(const CommandForm& s) {
  return s.verb.empty() ? std::string(s.noun)
                        : std::string(s.noun) + " " + std::string(s.verb);
}

std::optional<std::chrono::milliseconds> seconds(std::string_view text) {
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value <= 0 || value > 86400) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(
      std::max<long long>(1, std::llround(value * 1000)));
}

std::optional<std::size_t> count(std::string_view text, std::size_t max) {
  std::size_t value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > max) {
    return std::nullopt;
  }
  return value;
}

struct Given {
  std::string_view name;
  unsigned bit;  // 0 for the options of every command
};

}  // namespace

std::string Usage() {
  std::string text = R"(usage: ravlo [OPTIONS] COMMAND [ARGUMENTS]

The operator's command line for a Ravlo server.

Commands:
  users find TERM          the record of the user that the search finds
  users list               the first page of the user list
  groups list              the groups
  auth-systems list        the authentication systems
  auth-systems get ID      one authentication system
  sso ensure [--check]     find or create the single-sign-on service
  enrol --group NAME [--group-id ID] [--jobs N] [--check] [ROSTER]
                           enrol every address of a roster in a group

ravlo COMMAND --help describes each.
)";
  text += kCommonOptions;
  text += R"(
Settings, from the environment:
  RAVLO_URL     the server's base URL, https://host[:port]
  RAVLO_TOKEN   the API token
  sso ensure also needs RAVLO_SSO_URL, RAVLO_ORG_DOMAIN and
  RAVLO_INTERNAL_PRIVATE_KEY, RAVLO_INTERNAL_PUBLIC_KEY,
  RAVLO_EXTERNAL_PUBLIC_KEY (each key also as NAME_FILE), as app does.
Nothing is sent until the settings check out. The token and the keys are
never printed.

Trust: the system's certificate store; SSL_CERT_FILE and SSL_CERT_DIR
replace it. Proxies: HTTPS_PROXY (or https_proxy) and NO_PROXY (or no_proxy).

Exit status: 0 when everything asked was done, 1 when something was not
(an address not enrolled, a group or record not found, a failed request),
2 for bad usage or settings, 130 when interrupted.
)";
  return text;
}

std::expected<Invocation, std::string> ParseArguments(
    std::span<const std::string_view> args) {
  Invocation inv;
  std::vector<std::string_view> words;
  std::vector<Given> given;
  bool help = false;
  bool version = false;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (optionsEnd || arg == "-" || !arg.starts_with('-')) {
      words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    std::optional<std::string_view> inlineValue;
    if (const std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    auto value = [&]() -> std::expected<std::string_view, std::string> {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) {
        return std::unexpected(std::string(arg) + " needs a value");
      }
      return args[++i];
    };
    auto flag = [&](unsigned bit) -> std::expected<void, std::string> {
      if (inlineValue) {
        return std::unexpected(std::string(arg) + " takes no value");
      }
      given.push_back({arg, bit});
      return {};
    };
    std::expected<void, std::string> ok;
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "-v" || arg == "--verbose") {
      ok = flag(0);
      inv.verbose = true;
    } else if (arg == "--check") {
      ok = flag(kCheckOption);
      inv.check = true;
    } else if (arg == "-o" || arg == "--output" || arg == "--timeout" ||
               arg == "--group" || arg == "--group-id" || arg == "--jobs" ||
               arg == "-j") {
      auto v = value();
      if (!v) return std::unexpected(v.error());
      if (arg == "-o" || arg == "--output") {
        given.push_back({arg, 0});
        if (*v == "json") {
          inv.output = Format::kJson;
        } else if (*v == "text") {
          inv.output = Format::kText;
        } else {
          return std::unexpected(std::string(arg) +
                                 ": the format is text or json, not \"" +
                                 std::string(*v) + "\"");
        }
      } else if (arg == "--timeout") {
        given.push_back({arg, 0});
        auto limit = seconds(*v);
        if (!limit) {
          return std::unexpected(
              "--timeout: a number of seconds above 0 and at most 86400, "
              "not \"" +
              std::string(*v) + "\"");
        }
        inv.timeout = *limit;
      } else if (arg == "--group") {
        given.push_back({arg, kGroupOption});
        inv.group = *v;
      } else if (arg == "--group-id") {
        given.push_back({arg, kGroupIDOption});
        inv.groupID = *v;
      } else {
        given.push_back({arg, kJobsOption});
        auto jobs = count(*v, kMaxJobs);
        if (!jobs) {
          return std::unexpected(std::string(arg) + ": a number from 1 to " +
                                 std::to_string(kMaxJobs) + ", not \"" +
                                 std::string(*v) + "\"");
        }
        inv.jobs = *jobs;
      }
    } else {
      return std::unexpected("unknown option " + std::string(arg) +
                             " (see ravlo --help)");
    }
    if (!ok) return std::unexpected(ok.error());
  }

  if (words.empty()) {
    if (help) {
      inv.help = Usage();
      return inv;
    }
    if (version) {
      inv.command = Command::kVersion;
      return inv;
    }
    return std::unexpected("no command given (see ravlo --help)");
  }
  const std::string_view noun = words[0];
  const CommandForm* form = findCommand(noun, "");
  if (form == nullptr && words.size() > 1) form = findCommand(noun, words[1]);
  if (form == nullptr) {
    if (help && isNoun(noun)) {
      inv.help = nounHelp(noun);
      return inv;
    }
    if (isNoun(noun)) {
      return std::unexpected(
          words.size() > 1 ? "unknown command " + std::string(noun) + " " +
                                 std::string(words[1]) + " (see ravlo " +
                                 std::string(noun) + " --help)"
                           : std::string(noun) + " needs a verb (see ravlo " +
                                 std::string(noun) + " --help)");
    }
    return std::unexpected("unknown command " + std::string(noun) +
                           " (see ravlo --help)");
  }
  if (help) {
    inv.help = std::string(form->help) + std::string(kCommonOptions);
    return inv;
  }
  const std::string name = commandName(*form);
  const std::size_t used = form->verb.empty() ? 1 : 2;
  const std::size_t operands = words.size() - used;
  if (operands > (form->operand.empty() ? 0 : 1)) {
    return std::unexpected(
        name + ": unexpected argument \"" +
        std::string(words[used + (form->operand.empty() ? 0 : 1)]) +
        "\" (see ravlo " + name + " --help)");
  }
  if (operands == 0 && !form->operand.empty() && !form->operandOptional) {
    return std::unexpected(name + " needs " + std::string(form->operand) +
                           " (see ravlo " + name + " --help)");
  }
  if (operands == 1) inv.argument = words[used];
  for (const Given& g : given) {
    if (g.bit != 0 && (form->options & g.bit) == 0) {
      return std::unexpected(name + " does not take " + std::string(g.name) +
                             " (see ravlo " + name + " --help)");
    }
  }
  inv.command = form->command;
  if (inv.command == Command::kEnrol) {
    inv.roster = inv.argument;
    inv.argument.clear();
    if (inv.group.empty()) {
      return std::unexpected(
          "enrol needs --group NAME (see ravlo enrol --help)");
    }
  } else if (inv.argument.empty() && !form->operand.empty()) {
    return std::unexpected(name + ": " + std::string(form->operand) +
                           " is empty");
  }
  return inv;
}

}  // namespace ravlo::cli
