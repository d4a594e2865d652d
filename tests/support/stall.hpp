// Holds the peer threads of requests a test picks until it releases them,
// and lets the test wait, on an event, until a number of them are held.
#pragma once

#include <condition_variable>
#include <mutex>

namespace ravlo::test {

class Stall {
 public:
  Stall() = default;
  Stall(const Stall&) = delete;
  Stall& operator=(const Stall&) = delete;

  // On a peer's thread: blocks until Release.
  void Hold() {
    std::unique_lock lock(mu_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void WaitForHeld(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return held_ >= n; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

// Declared after the peer whose threads a Stall holds, so that they are
// released before the peer waits for them to end.
struct ReleasedFirst {
  Stall& stall;
  ~ReleasedFirst() { stall.Release(); }
};

}  // namespace ravlo::test
