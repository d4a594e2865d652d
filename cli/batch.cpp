/*
 * Runs a batch of items on several threads or loops while a watch thread, started by the
 * constructor, draws progress and answers interrupts. Run publishes the batch under mu_, and its
 * workers or loops take item numbers from one shared atomic counter, which the watch thread also
 * reads for its closing figures. After a first interrupt no further number is taken; a second ends
 * the process from the watch thread, whatever the workers are doing.
 */
#include "cli/batch.hpp"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "cli/progress.hpp"

namespace ravlo::cli {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kBatchNotice =
    "ravlo: interrupted: no new address is started; waiting for those in "
    "flight (Ctrl-C again to stop at once)";

}  // namespace

// thread_ is declared after the fields run() reads, so they are built before the thread starts;
// moving it up would break that.
RunWatch::RunWatch(Output& out, const Interrupts& interrupts,
                   std::string idleNotice, std::string idleLastWords)
    : out_(out),
      interrupts_(interrupts),
      idleNotice_(std::move(idleNotice)),
      idleLastWords_(std::move(idleLastWords)),
      start_(Clock::now()),
      thread_([this] { run(); }) {}

RunWatch::~RunWatch() {
  // Set before Wake, so that the woken thread sees it and returns; joining before ClearProgress
  // keeps a late progress line from appearing after the clearing.
  stop_ = true;
  interrupts_.Wake();
  thread_.join();
  out_.ClearProgress();
}

void RunWatch::run() {
  bool acknowledged = false;
  bool pending = false;  // the acknowledgement waits for the output
  while (!stop_) {
    interrupts_.Wait(out_.progressShown() || pending
                         ? std::chrono::milliseconds(kProgressInterval)
                         : std::chrono::milliseconds(-1));
    if (stop_) return;
    const int interrupts = interrupts_.count();
    // Called before mu_ is taken: lastWords() locks it itself, and std::mutex is not recursive.
    if (interrupts >= 2) lastWords();
    std::lock_guard lock(mu_);
    if (interrupts == 1 && !acknowledged) acknowledged = pending = true;
    if (pending) {
      const std::string_view notice = batch_ == nullptr && !batchEnded_
                                          ? std::string_view(idleNotice_)
                                          : kBatchNotice;
      pending = !notice.empty() && !out_.TryErr(notice);
    }
    if (batch_ != nullptr) {
      out_.Progress(
          ProgressLine(batch_->done(), batch_->total, Clock::now() - start_));
    }
  }
}

void RunWatch::lastWords() {
  std::lock_guard lock(mu_);
  if (batchEnded_) {
    // The summary is being written (a full pipe may hold it): it is not
    // "nothing done".
    out_.LastWords("", "ravlo: interrupted; the summary was not written");
  } else if (batch_ == nullptr) {
    out_.LastWords("", idleLastWords_);
  } else {
    const std::size_t total = batch_->total;
    // A worker that finds no item left has still bumped the counter: with 10 items and 4 workers
    // it can reach 14, hence the cap.
    const std::size_t started = std::min(started_->load(), total);
    const std::size_t done = batch_->done();
    batch_->lastWords({.elapsed = Clock::now() - start_,
                       .interrupted = true,
                       .notStarted = total - started,
                       .inFlight = started > done ? started - done : 0});
  }
  _exit(kInterruptedStatus);
}

void RunWatch::feed(const Batch& batch, std::size_t loop, std::size_t jobs,
                    std::atomic<std::size_t>& next) {
  std::size_t free = jobs;
  bool feeding = false;
  // An item may end inside start(): the loop below then begins the next,
  // so that a run of such items never nests calls.
  const std::function<void()> ended = [&] {
    ++free;
    if (feeding) return;
    feeding = true;
    while (free > 0 && interrupts_.count() == 0 && !out_.outFailed()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= batch.total) break;
      --free;
      batch.start(loop, i, ended);
    }
    feeding = false;
  };
  if (free == 0) return;
  // ended() gives back the place taken here, so this one call fills them all: with 3 jobs, free
  // goes 3, 2, 3, then down to 0 as three items begin.
  --free;
  ended();
  // The callback refers to locals of this function, so run must not return while an item can still
  // call it.
  batch.run(loop);
}

RunEnd RunWatch::Run(const Batch& batch) {
  std::atomic<std::size_t> next{0};
  {
    std::lock_guard lock(mu_);
    batch_ = &batch;
    started_ = &next;
  }
  auto work = [&] {
    while (interrupts_.count() == 0 && !out_.outFailed()) {
      const std::size_t i = next.fetch_add(1);
      if (i >= batch.total) return;
      batch.work(i);
    }
  };
  const std::size_t jobs = std::min(batch.jobs, batch.total);
  if (batch.work) {
    std::vector<std::thread> workers;
    for (std::size_t j = 1; j < jobs; ++j) workers.emplace_back(work);
    if (jobs > 0) work();
    for (auto& w : workers) w.join();
  } else if (jobs > 0) {
    // Each loop gets its share of the jobs, and at least one.
    const std::size_t loops = std::clamp<std::size_t>(batch.loops, 1, jobs);
    // 8 jobs over 3 loops give 3, 3 and 2; loops is at most jobs, so no share is 0.
    auto share = [&](std::size_t loop) {
      return jobs / loops + (loop < jobs % loops ? 1 : 0);
    };
    std::vector<std::thread> drivers;
    for (std::size_t l = 1; l < loops; ++l) {
      drivers.emplace_back([&, l] { feed(batch, l, share(l), next); });
    }
    feed(batch, 0, share(0), next);
    for (auto& d : drivers) d.join();
  }
  {
    // Withdrawn under the lock before next goes out of scope, so the watch thread cannot read a
    // dead counter; the progress line is cleared only after this, when it can no longer be
    // redrawn.
    std::lock_guard lock(mu_);
    batch_ = nullptr;
    started_ = nullptr;
    batchEnded_ = true;
  }
  out_.ClearProgress();
  return {.elapsed = Clock::now() - start_,
          .interrupted = interrupts_.count() > 0,
          .notStarted = batch.total - std::min(next.load(), batch.total)};
}

}  // namespace ravlo::cli
