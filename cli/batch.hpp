// The watch over a long run (enrol, users create, apply): interrupts from
// its start, the progress line while a batch of items runs, up to --jobs
// at once on the one client. After the first Ctrl-C or SIGTERM no new item
// is started and those in flight finish; the second ends the process at
// once with the run's last words, never waiting on the output.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "cli/interrupt.hpp"
#include "cli/output.hpp"
#include "cli/report.hpp"

namespace ravlo::cli {

struct Batch {
  std::size_t total = 0;
  std::size_t jobs = 1;
  // Runs item i; called from up to `jobs` threads at once.
  std::function<void(std::size_t)> work = {};
  // Or, with `work` empty, on `loops` loops, each driven by a thread of its
  // own (loop 0 by the calling thread), the `jobs` spread over them: start(
  // loop, i, ended) begins item i on that loop and calls ended() on the
  // loop's thread once the item has ended (from within start too); run(loop)
  // then drives the loop until nothing is pending there. Each loop takes the
  // next item not yet begun when one of its own ends.
  std::size_t loops = 1;
  std::function<void(std::size_t loop, std::size_t i,
                     const std::function<void()>& ended)>
      start = {};
  std::function<void(std::size_t loop)> run = {};
  // How many items have finished, for the progress line.
  std::function<std::size_t()> done;
  // The summary after a second interrupt (Output::LastWords); the process
  // then ends with kInterruptedStatus.
  std::function<void(const RunEnd&)> lastWords;
};

class RunWatch {
 public:
  // While no batch runs, the first interrupt is acknowledged with
  // `idleNotice` and the second ends the run with `idleLastWords` on
  // standard error.
  RunWatch(Output& out, const Interrupts& interrupts, std::string idleNotice,
           std::string idleLastWords);
  ~RunWatch();
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;

  // Runs the batch: an interrupt, or a report that can no longer be
  // written, starts no new item; those begun still end. The elapsed time
  // counts from the watch's start.
  [[nodiscard]] RunEnd Run(const Batch& batch);

  [[nodiscard]] std::chrono::steady_clock::time_point start() const {
    return start_;
  }

 private:
  void run();
  // Batch::start's items on `loop`, `jobs` at a time, each begun when one
  // ends.
  void feed(const Batch& batch, std::size_t loop, std::size_t jobs,
            std::atomic<std::size_t>& next);
  [[noreturn]] void lastWords();

  Output& out_;
  const Interrupts& interrupts_;
  std::string idleNotice_;
  std::string idleLastWords_;
  std::chrono::steady_clock::time_point start_;
  std::atomic<bool> stop_ = false;
  std::mutex mu_;  // guards the three below
  const Batch* batch_ = nullptr;
  const std::atomic<std::size_t>* started_ = nullptr;
  bool batchEnded_ = false;
  std::thread thread_;
  // Made after the thread, which so keeps the interrupts to itself.
  InterruptsElsewhere elsewhere_;
};

}  // namespace ravlo::cli
