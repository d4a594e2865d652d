// Running the `ravlo` program in tests, against the stand-in server.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// A run in the background, for tests that signal it or give it a
// terminal: standard output through a pipe, standard error to `err`.
class Started {
 public:
  Started(const Sandbox& server, const std::vector<std::string>& args,
          int err) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ =
        Spawn(RavloPath(), args,
              server.AppEnvironment("student@brenlo.example"), -1, fds[1], err);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Started() {
    if (pid_ > 0) Terminate(pid_, std::chrono::seconds(1));
    if (out_ >= 0) close(out_);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Standard output to its end, then the exit status (-1 when the program
  // did not exit by itself within `limit`).
  int Finish(std::string& out,
             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 ||
          poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return -1;
      }
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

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
