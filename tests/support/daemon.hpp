// A helper program that must be told its port (a proxy, a TLS front end):
// started on a free loopback port, started again on another one when it
// could not take it, ready once its log shows a given text. Destruction
// stops it (SIGTERM, then SIGKILL) and reaps it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace ravlo::test {

class Daemon {
 public:
  Daemon() = default;
  ~Daemon() { Stop(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // `args(port)` gives the arguments (without the program name) for a try
  // on `port`; the program writes its log to `logFile`. False when no try
  // became ready.
  [[nodiscard]] bool Start(
      const std::string& path,
      const std::function<std::vector<std::string>(int port)>& args,
      const std::string& logFile, const std::string& readyText);
  void Stop();

  [[nodiscard]] int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace ravlo::test
