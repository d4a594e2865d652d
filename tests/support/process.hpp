// Running programs from tests: an exact environment, piped standard input,
// captured output, and a time limit after which the program is killed.
// Programs are started with posix_spawn, never through a shell.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ravlo::test {

// The whole environment of a child: nothing is inherited from the test.
using Environment = std::map<std::string, std::string>;

struct ProgramResult {
  int exit_code = -1;  // -1 when the program did not exit by itself
  int signal = 0;      // the signal that ended it, if one did
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct ProgramRun {
  std::string path{};
  std::vector<std::string> args{};  // without the program name
  Environment env{};
  // Bytes for standard input, then end of input; nullopt starts the
  // program with standard input closed, so that reading it fails.
  std::optional<std::string> input = std::string();
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // Standard output goes to this file (such as /dev/full) instead of being
  // captured.
  std::optional<std::string> outputFile = std::nullopt;
};

[[nodiscard]] ProgramResult RunProgram(const ProgramRun& run);

// Starts `path` with exactly `env` and these descriptors as standard input,
// output and error (`in` -1 closes standard input). -1 when it cannot start.
[[nodiscard]] pid_t Spawn(const std::string& path,
                          const std::vector<std::string>& args,
                          const Environment& env, int in, int out, int err);

// SIGTERM, up to `grace` to exit, then SIGKILL; reaps the process and
// returns its wait status. `killed` says whether SIGKILL was needed.
int Terminate(pid_t pid, std::chrono::milliseconds grace,
              bool* killed = nullptr);

// A program running in the background. Standard output comes back through
// WaitForLine and Finish; standard error goes to a file or a descriptor.
// Destruction kills it (SIGTERM, then SIGKILL) and reaps it.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // False when the program could not be started.
  [[nodiscard]] bool Start(const std::string& path,
                           const std::vector<std::string>& args,
                           const Environment& env,
                           const std::string& stderr_file);
  // The same with standard error on `stderr_fd` (a terminal, say).
  [[nodiscard]] bool Start(const std::string& path,
                           const std::vector<std::string>& args,
                           const Environment& env, int stderr_fd);

  // Reads standard output until a line starting with `prefix`; returns that
  // line without its line break, or nullopt at end of output or timeout.
  [[nodiscard]] std::optional<std::string> WaitForLine(
      const std::string& prefix, std::chrono::milliseconds timeout);

  // Standard output to its end (what WaitForLine left included), then the
  // exit status. When the output has not ended within `timeout`, timed_out
  // is set and the program is left running.
  ProgramResult Finish(std::chrono::milliseconds timeout);

  // Sends SIGTERM and waits up to `grace`, then SIGKILL. Returns the exit
  // status as for ProgramResult (exit_code, or -1 with the signal).
  ProgramResult Stop(
      std::chrono::milliseconds grace = std::chrono::seconds(10));

  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  // In-child stdin pipe end kept open, so the child's standard input stays
  // open until the child is stopped.
  int in_fd_ = -1;
  std::string pending_;
};

}  // namespace ravlo::test
