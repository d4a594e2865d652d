// Running the `ravlo` program in tests, against the stand-in server.
#pragma once

#include <string>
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

}  // namespace ravlo::test
