/*
 * Runs a helper program in the background and finds out when it is ready by polling its log file.
 * Start picks a port, spawns the program and waits, with up to five tries; a positive pid_ marks a
 * child that Stop still has to end.
 */
#include "support/daemon.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/https_peer.hpp"
#include "support/pki.hpp"
#include "support/process.hpp"

namespace ravlo::test {
namespace {

// Nothing of the test's environment (proxies, trust) leaks in, and its
// output goes to its log file, not to ours.
pid_t spawnQuiet(const std::string& path,
                 const std::vector<std::string>& args) {
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return -1;
  pid_t pid = Spawn(path, args, {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}},
                    null, null, null);
  close(null);
  return pid;
}

}  // namespace

bool Daemon::Start(
    const std::string& path,
    const std::function<std::vector<std::string>(int port)>& args,
    const std::string& logFile, const std::string& readyText) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    Stop();
    // A log left from an earlier try could already hold the ready text and pass for this one's.
    std::filesystem::remove(logFile);
    int port = PickFreePort();
    pid_ = spawnQuiet(path, args(port));
    if (pid_ < 0) return false;
    // A try that runs out of time leaves its child running; the Stop at the top of the next try,
    // or after the loop, ends it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;  // lost the port to someone else, most likely
        break;
      }
      if (ReadFile(logFile).find(readyText) != std::string::npos) {
        port_ = port;
        return true;
      }
      poll(nullptr, 0, 10);
    }
  }
  Stop();
  return false;
}

void Daemon::Stop() {
  if (pid_ <= 0) return;
  Terminate(pid_, std::chrono::seconds(5));
  pid_ = -1;
  port_ = -1;
}

}  // namespace ravlo::test
