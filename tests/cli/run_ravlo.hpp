// Running the `ravlo` program in tests, against the stand-in server.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {

inline std::string RavloPath() { return RAVLO_CLI_EXE; }

// The group that the demo records have for the students.
inline constexpr const char* kStudentsGroup =
    "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c02";

inline ProgramResult RunRavlo(const Sandbox& server,
                              std::vector<std::string> args,
                              std::string input = {}) {
  return RunProgram({.path = RavloPath(),
                     .args = std::move(args),
                     .env = server.AppEnvironment("student@brenlo.example"),
                     .input = std::move(input)});
}

// How many requests of the log have this method and start with `prefix`.
inline std::size_t Requests(const SandboxStats& stats,
                            const std::string& method,
                            const std::string& prefix = "/") {
  std::size_t n = 0;
  for (const auto& r : stats.log) {
    n += r.method == method && r.target.starts_with(prefix);
  }
  return n;
}

// Starts ravlo in the background, for tests that signal it or give it a
// terminal: standard error on `err`.
[[nodiscard]] inline bool StartRavlo(ChildProcess& run, const Sandbox& server,
                                     const std::vector<std::string>& args,
                                     int err) {
  return run.Start(RavloPath(), args,
                   server.AppEnvironment("student@brenlo.example"), err);
}

// Waits until the server has seen `n` joins (PUTs), up to 20 s.
inline bool WaitForJoins(const Sandbox& server, std::size_t n) {
  for (int i = 0; i < 400; ++i) {
    if (Requests(server.stats(), "PUT") >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A roster of the first `n` generated users.
inline std::string GeneratedRoster(std::size_t n) {
  std::string roster;
  for (std::size_t i = 1; i <= n; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "user%05zu@generated.example\n", i);
    roster += line;
  }
  return roster;
}

// Script rules that hold every join back for `ms`, then let it succeed.
inline std::string HeldJoins(int ms) {
  return R"([{"method": "PUT", "path": "/admin/groups/", "prefix": true,
              "delay_ms": )" +
         std::to_string(ms) + R"(, "json": {}}])";
}

}  // namespace ravlo::test
