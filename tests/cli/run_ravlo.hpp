// Running the `ravlo` program in tests, against the stand-in server.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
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

// Waits until the server has seen `n` requests of this method and prefix,
// up to 20 s: the server's count is the event, read every 50 ms.
inline bool WaitForRequests(const Sandbox& server, std::size_t n,
                            const std::string& method,
                            const std::string& prefix = "/") {
  for (int i = 0; i < 400; ++i) {
    if (Requests(server.stats(), method, prefix) >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits until the server has seen `n` joins (PUTs), up to 20 s.
inline bool WaitForJoins(const Sandbox& server, std::size_t n) {
  return WaitForRequests(server, n, "PUT");
}

// A pipe whose write end a program gets as a standard stream, read by the
// test as the program writes: the test can wait for a line to come.
class TestPipe {
 public:
  TestPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~TestPipe() {
    closeWriteEnd();
    if (read_ >= 0) close(read_);
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  [[nodiscard]] int readEnd() const { return read_; }
  [[nodiscard]] int writeEnd() const { return write_; }
  // Once the program has it, so that its end is the end of the output.
  void closeWriteEnd() {
    if (write_ >= 0) close(write_);
    write_ = -1;
  }

  // Reads until `text` has come (true), or the output ended or `timeout`
  // passed (false).
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (seen_.find(text) == std::string::npos) {
      if (!readSome(deadline)) return false;
    }
    return true;
  }
  // Reads to the end of the output; false when it did not end in time.
  bool WaitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (readSome(deadline)) {
    }
    return ended_;
  }
  // What came so far.
  [[nodiscard]] const std::string& seen() const { return seen_; }

 private:
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    if (ended_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{read_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      return false;
    }
    char buf[4096];
    const ssize_t n = read(read_, buf, sizeof buf);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    seen_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int read_ = -1;
  int write_ = -1;
  bool ended_ = false;
  std::string seen_;
};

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
