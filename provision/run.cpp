/*
 * Turns a command line and an environment into an exit status. Main answers --help and --version,
 * then reads and checks the settings and passes them to Run, which makes the client and times the
 * steps between the greeting and the closing line. They share the one Console in RunContext, and
 * its failed() is asked after output so that a run whose report is lost ends with 1.
 */
#include "provision/run.hpp"

#include <cstdio>
#include <cstring>
#include <string>

#include "provision/settings_check.hpp"
#include "provision/steps.hpp"
#include "provision/time_text.hpp"
#include "provision/usage_text.hpp"

namespace ravlo::provision {
namespace {

// Greeting, client and start instant come before this; the closing line
// after it.
int steps(const Ravlo& r, const Settings& s, const Variant& v,
          RunContext& ctx) {
  Console& c = ctx.console;
  if (v.countUsers) {
    const std::size_t users = r.CountUsers();
    c.line("Found " + std::to_string(users) + " users");
    if (c.failed()) return 1;
  }
  User user;
  if (auto found = r.FindUser(s.userEmail)) {
    user = std::move(*found);
  } else if (v.continueAfterFailedLookup) {
    // `user` stays default-constructed on this path, and the ID line and Enrol below work with it
    // as it is.
    c.line(found.error().text());
  } else {
    c.errorLine(FormatLocalTime(ctx.clocks.local(ctx.clocks.wall())) + " " +
                found.error().text());
    return 1;
  }
  c.line("User ID: \"" + user.ID + "\"");
  if (c.failed()) return 1;
  // This step returns nothing, so the console's state is what tells whether to go on to Enrol.
  EnsureAuthenticationSystem(r, s, v, ctx);
  if (c.failed()) return 1;
  Enrol(r, user, ctx);
  return c.failed() ? 1 : 0;
}

// 2 keeps unusable settings apart from the 1 of a run that failed.
int problems(Console& c, const Problems& lines) {
  for (const auto& l : lines) c.errorLine(l);
  return 2;
}

}  // namespace

int Run(const Settings& s, const Variant& v, RunContext& ctx,
        const MakeClient& makeClient) {
  Console& c = ctx.console;
  c.line("morning");
  if (c.failed()) return 1;
  const auto r = makeClient({.Token = s.token, .RavloURL = s.url},
                            [&c](std::string_view text) { c.print(text); });
  // Taken after the client is made, so making it is not counted, and on the monotonic clock, so a
  // change of the system time cannot distort the difference.
  const auto start = ctx.clocks.monotonic();
  if (int status = steps(*r, s, v, ctx); status != 0) return status;
  const auto elapsed = ctx.clocks.monotonic() - start;
  c.line("det tog " + FormatDuration(elapsed));
  return c.failed() ? 1 : 0;
}

int Main(int argc, char** argv, const Variant& v) {
  // "/usr/bin/app" gives "/app" here and "app" below; a name without a slash is used whole.
  const char* program = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  program = program ? program + 1 : (argc > 0 ? argv[0] : "app");
  RunContext ctx{.console = Console(stdout, stderr, stdin),
                 .clocks = ProcessClocks()};
  Console& c = ctx.console;
  // Asking for help must never touch a server.
  for (int i = 1; i < argc; ++i) {
    // The first match from the left wins: "--version --help" prints the version.
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      c.print(UsageText(program, v));
      return c.failed() ? 1 : 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      c.line(std::string(program) + " " + kVersion);
      return c.failed() ? 1 : 0;
    }
  }
  auto settings = ReadSettings(ProcessEnvironment());
  if (!settings) return problems(c, settings.error());
  if (auto bad = CheckSettings(*settings); !bad.empty()) {
    return problems(c, bad);
  }
  return Run(
      *settings, v, ctx,
      [](const Config& config, std::function<void(std::string_view)> print) {
        return NewRavlo(config, {.print = std::move(print)});
      });
}

}  // namespace ravlo::provision
