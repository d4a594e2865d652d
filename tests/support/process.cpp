/*
 * Starts programs with posix_spawn and collects their output and wait status. RunProgram does a
 * whole run in one call: a poll loop feeds input and gathers output until the child is reaped or
 * time runs out. ChildProcess keeps the pipe ends between calls, so a caller starts it, waits for
 * lines, then finishes or stops it. A descriptor variable holds -1 once closed, and the reading
 * loops take that as end of output. Pipes are close-on-exec, so a child keeps just the ends Spawn
 * duplicates for it.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace ravlo::test {
namespace {

using Clock = std::chrono::steady_clock;

// A passed deadline gives 0, because poll takes a negative timeout as no limit. Fractions are cut,
// so 0.9 ms left also gives 0.
int millisUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Resetting the variable makes a second call harmless; otherwise it could close an unrelated
// descriptor that got the same number.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void ignoreSigpipe() {
  // A child that exits before reading all its input must not end the test.
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

// Sets one field and leaves the other at its default: a child ended by SIGKILL gives exit_code -1
// and signal 9.
void decode(int status, ProgramResult& result) {
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

// Waits for `pid` until `deadline`; true once it is reaped.
bool reapBy(pid_t pid, Clock::time_point deadline, int& status) {
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    // Tested after waitpid, so even a deadline already passed gets one try at reaping.
    if (Clock::now() >= deadline) return false;
    poll(nullptr, 0, 5);
  }
}

// Appends what `fd` has; closes it at end of output.
void drain(int& fd, std::string& into) {
  char buf[65536];
  // Needs a non-blocking descriptor: on a blocking one, the read after the last available byte
  // would wait for more.
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    closeFd(fd);
    return;
  }
}

// Waits until `deadline` for output on `fd` and appends it to `into`;
// closes `fd` at end of output. False when nothing came in time.
bool readSome(int& fd, std::string& into, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, millisUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of output and a read error both close fd and still return true; callers tell them from
    // new data by fd being -1.
    if (n <= 0) {
      closeFd(fd);
    } else {
      into.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
}

}  // namespace

pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const Environment& env, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);

  // The child starts with default signal handling whatever the test did.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so without SIGPIPE in this set the child would
  // inherit what ignoreSigpipe did.
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
    sigaddset(&defaults, s);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers refer into words, and later into pairs, so each vector is filled before its
  // pointers are taken and must live until posix_spawn returns.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [k, v] : env) pairs.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& p : pairs) envp.push_back(p.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(),
                       envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

int Terminate(pid_t pid, std::chrono::milliseconds grace, bool* killed) {
  kill(pid, SIGTERM);
  int status = 0;
  const bool reaped = reapBy(pid, Clock::now() + grace, status);
  if (!reaped) {
    kill(pid, SIGKILL);
    // This wait can block without a limit because SIGKILL cannot be caught or ignored.
    waitpid(pid, &status, 0);
  }
  if (killed != nullptr) *killed = !reaped;
  return status;
}

ProgramResult RunProgram(const ProgramRun& run) {
  ignoreSigpipe();
  ProgramResult result;
  int in[2] = {-1, -1}, out[2], err[2];
  if ((run.input && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  if (run.outputFile) {
    // This was the pipe's only write end, so from_out meets end of output on its first read and
    // the loop goes on with standard error.
    closeFd(out[1]);
    out[1] = open(run.outputFile->c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  pid_t pid = Spawn(run.path, run.args, run.env, in[0], out[1], err[1]);
  // The parent must drop its copies of the child's ends; while it held a write end, the outputs
  // would never reach their end.
  closeFd(in[0]);
  closeFd(out[1]);
  closeFd(err[1]);
  int to_child = in[1], from_out = out[0], from_err = err[0];
  if (pid < 0) {
    closeFd(to_child);
    closeFd(from_out);
    closeFd(from_err);
    result.err = "cannot start " + run.path;
    return result;
  }
  for (int fd : {to_child, from_out, from_err}) {
    if (fd >= 0) setNonBlocking(fd);
  }
  std::string_view pending = run.input ? std::string_view(*run.input) : "";
  // With nothing to send, closing now gives the child end of input at once.
  if (pending.empty()) closeFd(to_child);

  auto deadline = Clock::now() + run.timeout;
  // After a kill the pipes close at once unless the program left children.
  auto give_up = deadline + std::chrono::seconds(5);
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    // The kill does not leave the loop: output already in the pipes is still collected, until
    // give_up. With a 60 s limit, the kill comes at 60 s and the last try at 65 s.
    if (!result.timed_out && Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      result.timed_out = true;
    }
    // Both outputs have ended, so only the exit is awaited and unsent input is dropped. If the
    // deadline passes first, the next turn kills the child and waits again, up to give_up.
    if (from_out < 0 && from_err < 0) {
      closeFd(to_child);
      reaped = reapBy(pid, result.timed_out ? give_up : deadline, status);
      if (!reaped && result.timed_out) break;
      continue;
    }
    pollfd fds[3];
    int n = 0;
    for (int fd : {from_out, from_err}) {
      if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    }
    if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
    int wait_ms =
        result.timed_out ? millisUntil(give_up) : millisUntil(deadline);
    if (poll(fds, n, std::min(wait_ms, 1000)) < 0 && errno != EINTR) break;
    if (result.timed_out && Clock::now() >= give_up) break;
    for (int i = 0; i < n; ++i) {
      // Any event counts, not just POLLIN or POLLOUT: a hangup or error must reach the read or
      // write that closes the descriptor.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == from_out) {
        drain(from_out, result.out);
      } else if (fds[i].fd == from_err) {
        drain(from_err, result.err);
      } else {
        // The pipe takes what fits: with room for 65536 of 100000 bytes, 34464 stay pending for a
        // later turn.
        ssize_t w = write(to_child, pending.data(), pending.size());
        if (w > 0) pending.remove_prefix(static_cast<std::size_t>(w));
        // A child that closed its input makes write fail with EPIPE; that ends the feeding but is
        // not reported as an error.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) {
          closeFd(to_child);
        }
      }
    }
  }
  closeFd(to_child);
  closeFd(from_out);
  closeFd(from_err);
  // Reached after a break, with the child perhaps still running; it is killed and reaped so that
  // no zombie stays behind.
  if (!reaped) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  decode(status, result);
  return result;
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::string& path,
                         const std::vector<std::string>& args,
                         const Environment& env,
                         const std::string& stderr_file) {
  int err =
      open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (err < 0) return false;
  const bool started = Start(path, args, env, err);
  // The child has its own duplicate as descriptor 2, so the parent's copy can go whether or not
  // the start worked.
  close(err);
  return started;
}

// Call it only while no child is running, since pid_ and both pipe ends are overwritten.
bool ChildProcess::Start(const std::string& path,
                         const std::vector<std::string>& args,
                         const Environment& env, int stderr_fd) {
  ignoreSigpipe();
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  pid_ = Spawn(path, args, env, in[0], out[1], stderr_fd);
  close(in[0]);
  close(out[1]);
  in_fd_ = in[1];
  out_fd_ = out[0];
  if (pid_ <= 0) {
    pid_ = -1;
    closeFd(in_fd_);
    closeFd(out_fd_);
    return false;
  }
  return true;
}

// Lines before the match are discarded, and text after it stays in pending_. With "a\nready 1\nre"
// pending and prefix "ready", it returns "ready 1" and keeps "re". The timeout covers the whole
// search, not each read.
std::optional<std::string> ChildProcess::WaitForLine(
    const std::string& prefix, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, eol);
      pending_.erase(0, eol + 1);
      if (line.starts_with(prefix)) return line;
    }
    if (out_fd_ < 0 || !readSome(out_fd_, pending_, deadline)) {
      return std::nullopt;
    }
  }
}

// The child's input stays open while its output is read, so a program that waits for end of input
// runs into the timeout here. On timeout, the output read so far is in the result and no longer in
// pending_.
ProgramResult ChildProcess::Finish(std::chrono::milliseconds timeout) {
  ProgramResult result;
  if (pid_ <= 0) return result;
  auto deadline = Clock::now() + timeout;
  result.out = std::exchange(pending_, {});
  while (out_fd_ >= 0) {
    if (!readSome(out_fd_, result.out, deadline)) {
      result.timed_out = true;
      return result;
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  closeFd(in_fd_);
  decode(status, result);
  return result;
}

// Input is closed before the signal, and the output pipe after the exit, so a last write during
// the grace period still has a reader. Unread output is dropped; timed_out means SIGKILL was
// needed.
ProgramResult ChildProcess::Stop(std::chrono::milliseconds grace) {
  ProgramResult result;
  if (pid_ <= 0) return result;
  closeFd(in_fd_);
  const int status = Terminate(pid_, grace, &result.timed_out);
  // Forgetting the pid keeps a later call from signalling a process that has been given the same
  // number.
  pid_ = -1;
  closeFd(out_fd_);
  decode(status, result);
  return result;
}

}  // namespace ravlo::test
