#include "provision/run.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "internal/client_factory.hpp"
#include "provision/settings_check.hpp"
#include "provision/time_text.hpp"
#include "provision/usage_text.hpp"

namespace ravlo::provision {

namespace {

// Greeting, client and start instant come before this; the closing line
// after it.
int steps(const Ravlo& r, const Settings& s, const Variant& v, Console& c) {
  if (v.countUsers) {
    const auto users = r.FindUsers();
    c.line("Found " + std::to_string(users.size()) + " users");
    if (c.failed()) return 1;
  }
  User user;
  if (auto found = r.FindUser(s.userEmail)) {
    user = std::move(*found);
  } else if (v.continueAfterFailedLookup) {
    c.line(found.error().text());
  } else {
    c.errorLine(FormatLocalTime(std::time(nullptr)) + " " +
                found.error().text());
    return 1;
  }
  c.line("User ID: \"" + user.ID + "\"");
  if (c.failed()) return 1;
  EnsureAuthenticationSystem(r, s, v, c);
  if (c.failed()) return 1;
  Enrol(r, user, c);
  return c.failed() ? 1 : 0;
}

int problems(Console& c, const Problems& lines) {
  for (const auto& l : lines) c.errorLine(l);
  return 2;
}

}  // namespace

int Run(const Ravlo& r, const Settings& s, const Variant& v, Console& c) {
  const auto start = std::chrono::steady_clock::now();
  if (int status = steps(r, s, v, c); status != 0) return status;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  c.line("det tog " + FormatDuration(elapsed));
  return c.failed() ? 1 : 0;
}

int Main(int argc, char** argv, const Variant& v) {
  const char* program = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  program = program ? program + 1 : (argc > 0 ? argv[0] : "app");
  Console console(stdout, stderr, stdin);
  // Asking for help must never touch a server.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      console.print(UsageText(program, v));
      return console.failed() ? 1 : 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      console.line(std::string(program) + " " + kVersion);
      return console.failed() ? 1 : 0;
    }
  }
  auto settings = ReadSettings(ProcessEnvironment());
  if (!settings) return problems(console, settings.error());
  if (auto bad = CheckSettings(*settings); !bad.empty()) {
    return problems(console, bad);
  }

  console.line("morning");
  if (console.failed()) return 1;
  auto r = internal::ClientFactory::Make(
      {.Token = settings->token, .RavloURL = settings->url},
      internal::NewCurlTransport(),
      [&console](std::string_view text) { console.print(text); });
  return Run(*r, *settings, v, console);
}

}  // namespace ravlo::provision
