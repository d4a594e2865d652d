// Ctrl-C and SIGTERM during a long run: counted instead of ending the
// process, so that the run can stop starting work, let what is in flight
// end and report. The handlers are in place while an Interrupts lives.
#pragma once

#include <signal.h>

#include <chrono>

namespace ravlo::cli {

class Interrupts {
 public:
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

  // How many SIGINT or SIGTERM have come since construction.
  [[nodiscard]] int count() const;

  // Waits until an interrupt or a Wake comes, or `timeout` passes (a
  // negative one: no limit), whichever is first.
  void Wait(std::chrono::milliseconds timeout) const;
  // Ends a Wait, now or the next one to come.
  void Wake() const;
};

// While it lives, SIGINT and SIGTERM are held back from the thread that
// made it and from the threads that thread starts, so that they reach the
// thread waiting for them (started before) rather than one stuck in a
// write, where they would wake nobody.
class InterruptsElsewhere {
 public:
  InterruptsElsewhere();
  ~InterruptsElsewhere();
  InterruptsElsewhere(const InterruptsElsewhere&) = delete;
  InterruptsElsewhere& operator=(const InterruptsElsewhere&) = delete;

 private:
  sigset_t saved_;
};

// The exit status after an interrupt.
inline constexpr int kInterruptedStatus = 130;

}  // namespace ravlo::cli
