#include "cli/main.hpp"

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/apply.hpp"
#include "cli/arguments.hpp"
#include "cli/commands.hpp"
#include "cli/completion.hpp"
#include "cli/desired_state.hpp"
#include "cli/enrol.hpp"
#include "cli/output.hpp"
#include "cli/roster.hpp"
#include "cli/settings.hpp"
#include "cli/trace.hpp"
#include "cli/users_create.hpp"
#include "ravlo/version.hpp"

namespace ravlo::cli {
namespace {

// Returns the status for bad usage, so that a caller can print and leave in one statement.
int usageError(const std::string& text) {
  std::fprintf(stderr, "ravlo: %s\n", text.c_str());
  return 2;
}

int run(const Ravlo& r, const Invocation& inv, const provision::Settings& s,
        const Roster& roster, const UserRoster& users,
        const DesiredState& state, Output& out) {
  switch (inv.command) {
    case Command::kUsersFind:
      return FindUserCommand(r, inv, out);
    case Command::kUsersList:
      return ListUsersCommand(r, inv, out);
    case Command::kGroupsList:
      return ListGroupsCommand(r, inv, out);
    case Command::kAuthenticationSystemsList:
      return ListSystemsCommand(r, inv, out);
    case Command::kAuthenticationSystemsGet:
      return GetSystemCommand(r, inv, out);
    case Command::kSignOnEnsure:
      return EnsureSignOnCommand(r, inv, s, out);
    case Command::kUsersCreate:
      return RunUsersCreate(r, users, inv, out);
    case Command::kPlan:
      return RunDesiredState(r, state, inv, false, out);
    case Command::kApply:
      return RunDesiredState(r, state, inv, true, out);
    case Command::kEnrol:
      // With --create-missing Main has filled `users` and left `roster` empty, so the addresses
      // come from users.roster.
      if (inv.createMissing) return RunEnrol(r, users.roster, inv, out, &users);
      return RunEnrol(r, roster, inv, out);
    // Main answers these three before it calls run; they are listed so that the switch names every
    // command.
    case Command::kHelp:
    case Command::kVersion:
    case Command::kCompletion:
      break;
  }
  return 2;
}

}  // namespace

int Main(int argc, char** argv) {
  // Skips the program's name; with an argc of 0 there is none, and both ends of the range are
  // argv.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0),
                                           argv + argc);
  auto inv = ParseArguments(args);
  if (!inv) return usageError(inv.error());
  if (inv->command == Command::kHelp) {
    std::fputs(inv->help.c_str(), stdout);
    return 0;
  }
  if (inv->command == Command::kCompletion) {
    const std::string_view script = CompletionScript(inv->shell);
    // stdout is buffered, so a full disk or a closed pipe may show only at the flush; both results
    // are checked.
    if (std::fwrite(script.data(), 1, script.size(), stdout) != script.size() ||
        std::fflush(stdout) != 0) {
      std::fprintf(stderr, "ravlo: standard output: %s\n",
                   std::strerror(errno));
      return 1;
    }
    return 0;
  }
  if (inv->command == Command::kVersion) {
    std::printf("ravlo %s\n%s", kVersion, TransportVersions().c_str());
    return 0;
  }
  // Everything is checked before the first request: the settings, then
  // the whole roster.
  auto setup =
      CommandSettings({.signOn = inv->command == Command::kSignOnEnsure,
                       .profile = inv->profile},
                      provision::ProcessEnvironment());
  if (!setup) {
    // Prints every problem found, so that they can be mended in one go, and returns 2 once.
    for (const auto& p : setup.error()) usageError(p);
    return 2;
  }
  // Points into `setup`, which must stay alive and unmoved until the command ends.
  const provision::Settings* settings = &setup->settings;
  Roster roster;
  UserRoster users;
  DesiredState state;
  const bool desired =
      inv->command == Command::kPlan || inv->command == Command::kApply;
  const bool batch = desired || inv->command == Command::kEnrol ||
                     inv->command == Command::kUsersCreate;
  if (desired) {
    auto read =
        ReadDesiredState(inv->argument, provision::ProcessEnvironment());
    if (!read) return usageError(read.error());
    state = std::move(*read);
  } else if (batch) {
    // The note is for someone at a keyboard and goes to standard error, out of the way of the
    // report on standard output; piped input gets none.
    if ((inv->roster.empty() || inv->roster == "-") && IsTerminal(stdin)) {
      std::fputs(
          "ravlo: reading the roster from standard input; end it with "
          "Ctrl-D\n",
          stderr);
    }
    // A roster of users to create keeps each row's user fields.
    if (inv->command == Command::kEnrol && !inv->createMissing) {
      auto read = ReadRoster(inv->roster);
      if (!read) return usageError(read.error());
      roster = std::move(*read);
    } else {
      auto read = ReadUserRoster(inv->roster);
      if (!read) return usageError(read.error());
      users = std::move(*read);
    }
  }

  // users create and apply run their items on threads, up to --jobs (enrol
  // over HTTP/1.1 a loop on each of several); glibc gives each thread that
  // allocates an arena of its own, up to eight per core; with --jobs 64
  // their slack alone is ~12 MiB of a 100,000 address run. Eight arenas
  // measured no slower. MALLOC_ARENA_MAX, when set, still decides.
  if (!provision::ProcessEnvironment()("MALLOC_ARENA_MAX")) {
    mallopt(M_ARENA_MAX, 8);
  }

  // Progress is drawn only for the commands that work through a batch, and only when standard
  // error is a terminal, so a log file gets no erase sequences.
  Output out(stdout, stderr, batch && IsTerminal(stderr));
  Options options;
  options.timeout = inv->timeout;
  options.trustFile = setup->trustFile;
  options.proxy = setup->proxy;
  options.sameOriginRedirects = true;
  const bool verbose = inv->verbose;
  if (verbose) {
    // The client's trace holds `out` by reference. `out` is declared before the client and so is
    // destroyed after it.
    options.trace = [&out](const RequestTrace& t) {
      out.Err("trace: " + TraceLine(t));
    };
    // Where each setting came from, never what it is.
    std::string from;
    // The first source gets the label and later ones a separator: "settings: A; B".
    for (const std::string& s : setup->sources) {
      from += (from.empty() ? "settings: " : "; ") + s;
    }
    out.Err(from);
    out.Err("trace: base URL " + settings->url);
  }
  const auto r =
      NewRavlo({.Token = settings->token, .RavloURL = settings->url}, options);
  // A failed write turns only a 0 into 1; a status such as 130 after an interrupt is kept.
  const int status = run(*r, *inv, *settings, roster, users, state, out);
  // A report that could not be written is not a run that was done.
  return status == 0 && out.outFailed() ? 1 : status;
}

}  // namespace ravlo::cli
