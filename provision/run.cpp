#include "provision/run.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "provision/settings_check.hpp"
#include "provision/time_text.hpp"

namespace ravlo::provision {

Variant App() { return {}; }

Variant AppByID() {
  return {
      .countUsers = true,
      .continueAfterFailedLookup = true,
      .authenticationSystemID = "fe",
      .variation =
          R"(Unlike app, it first prints how many users the server lists, goes on
when the user lookup fails, and looks the sign-on service up by the
identifier "fe".
)"};
}

namespace {

// Greeting, client and start instant come before this; the closing line
// after it.
int steps(const Ravlo& r, const Settings& s, const Variant& v,
          const Console& c) {
  if (v.countUsers) {
    const auto users = r.FindUsers();
    c.line("Found " + std::to_string(users.size()) + " users");
  }
  User user;
  if (auto found = r.FindUser(s.userEmail)) {
    user = std::move(*found);
  } else if (v.continueAfterFailedLookup) {
    c.line(found.error().text());
  } else {
    c.flush();
    std::string line =
        FormatLocalTime(std::time(nullptr)) + " " + found.error().text() + "\n";
    std::fwrite(line.data(), 1, line.size(), c.err);
    return 1;
  }
  c.line("User ID: \"" + user.ID + "\"");
  EnsureAuthenticationSystem(r, s, v, c);
  Enrol(r, user, c);
  return 0;
}

int problems(const Problems& lines) {
  for (const auto& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
  return 2;
}

}  // namespace

int Run(const Ravlo& r, const Settings& s, const Variant& v, const Console& c) {
  const auto start = std::chrono::steady_clock::now();
  if (int status = steps(r, s, v, c); status != 0) return status;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  c.line("det tog " + FormatDuration(elapsed));
  c.flush();
  return 0;
}

int Main(int argc, char** argv, const Variant& v) {
  const char* program = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  program = program ? program + 1 : (argc > 0 ? argv[0] : "app");
  // Asking for help must never touch a server.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(UsageText(program, v.variation).c_str(), stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("%s %s\n", program, kVersion);
      return 0;
    }
  }
  auto settings = ReadSettings(ProcessEnvironment());
  if (!settings) return problems(settings.error());
  if (auto bad = CheckSettings(*settings); !bad.empty()) return problems(bad);

  const Console console;
  console.line("morning");
  auto r = NewRavlo({.Token = settings->token, .RavloURL = settings->url});
  return Run(*r, *settings, v, console);
}

}  // namespace ravlo::provision
