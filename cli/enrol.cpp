#include "cli/enrol.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/enrolment.hpp"
#include "cli/interrupt.hpp"
#include "cli/progress.hpp"
#include "cli/report.hpp"
#include "cli/screen_text.hpp"

namespace ravlo::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Draws the progress line and watches for interrupts while the workers
// run. The first interrupt is acknowledged; the second ends the process
// at once, with what is known.
class Monitor {
 public:
  Monitor(Output& out, Report& report, const Interrupts& interrupts,
          std::size_t total, Clock::time_point start,
          const std::atomic<std::size_t>& started)
      : out_(out),
        report_(report),
        interrupts_(interrupts),
        total_(total),
        start_(start),
        started_(started),
        thread_([this] { run(); }) {}

  ~Monitor() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    out_.ClearProgress();
  }

 private:
  void run() {
    bool acknowledged = false;
    std::unique_lock lock(mu_);
    while (!wake_.wait_for(lock, kProgressInterval, [this] { return stop_; })) {
      const int interrupts = interrupts_.count();
      if (interrupts >= 2) lastWords();
      if (interrupts == 1 && !acknowledged) {
        acknowledged = true;
        out_.Err(
            "ravlo: interrupted: no new address is started; waiting for "
            "those in flight (Ctrl-C again to stop at once)");
      }
      out_.Progress(
          ProgressLine(report_.done(), total_, Clock::now() - start_));
    }
  }

  [[noreturn]] void lastWords() {
    // A worker may hold the output while it blocks on a full pipe; the
    // summary is worth a short wait, not a hang.
    auto lock = out_.TryLock(500);
    const std::size_t started = std::min(started_.load(), total_);
    const std::size_t done = report_.done();
    report_.SummaryLocked({.elapsed = Clock::now() - start_,
                           .interrupted = true,
                           .notStarted = total_ - started,
                           .inFlight = started > done ? started - done : 0});
    _exit(kInterruptedStatus);
  }

  Output& out_;
  Report& report_;
  const Interrupts& interrupts_;
  std::size_t total_;
  Clock::time_point start_;
  const std::atomic<std::size_t>& started_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

int RunEnrol(const Ravlo& r, const Roster& roster, const Invocation& inv,
             Output& out) {
  const auto start = Clock::now();
  const Interrupts interrupts;
  auto group = ResolveGroup(r, inv.group, inv.groupID);
  if (!group) {
    out.Err("ravlo: " + OneLine(group.error()) + "; nothing enrolled");
    return interrupts.count() > 0 ? kInterruptedStatus : 1;
  }
  const std::vector<RosterEntry>& entries = roster.entries;
  const std::size_t total = entries.size();
  Report report(out, inv.output, inv.check, group->ID, roster.duplicates);
  std::atomic<std::size_t> next{0};
  {
    const Monitor monitor(out, report, interrupts, total, start, next);
    auto work = [&] {
      while (interrupts.count() == 0) {
        const std::size_t i = next.fetch_add(1);
        if (i >= total) return;
        report.Add(EnrolAddress(r, entries[i], group->ID, inv.check));
      }
    };
    std::vector<std::thread> workers;
    const std::size_t jobs = std::min(inv.jobs, total);
    for (std::size_t j = 1; j < jobs; ++j) workers.emplace_back(work);
    if (jobs > 0) work();
    for (auto& w : workers) w.join();
  }
  const bool interrupted = interrupts.count() > 0;
  report.Summary({.elapsed = Clock::now() - start,
                  .interrupted = interrupted,
                  .notStarted = total - std::min(next.load(), total)});
  if (interrupted) return kInterruptedStatus;
  return report.allEnrolled() ? 0 : 1;
}

}  // namespace ravlo::cli
