#include "cli/enrol.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Watches for interrupts from the start of the run, the group's lookup
// included, and draws the progress line once the addresses start. The
// first interrupt is acknowledged; the second ends the process at once,
// with what is known. It never waits on the output: a worker may hold it
// while its line is stuck on a full pipe.
class Monitor {
 public:
  Monitor(Output& out, const Interrupts& interrupts, Clock::time_point start)
      : out_(out),
        interrupts_(interrupts),
        start_(start),
        thread_([this] { run(); }) {}

  ~Monitor() {
    stop_ = true;
    interrupts_.Wake();
    thread_.join();
    out_.ClearProgress();
  }

  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // The addresses start: `started` of `total` begun so far.
  void Enrolling(Report& report, std::size_t total,
                 const std::atomic<std::size_t>& started) {
    std::lock_guard lock(mu_);
    report_ = &report;
    total_ = total;
    started_ = &started;
  }

  // The addresses are done: no more progress; the summary follows.
  void Finished() {
    {
      std::lock_guard lock(mu_);
      finished_ = true;
    }
    out_.ClearProgress();
  }

 private:
  void run() {
    bool acknowledged = false;
    bool pending = false;  // the acknowledgement waits for the output
    while (!stop_) {
      interrupts_.Wait(out_.progressShown() || pending
                           ? std::chrono::milliseconds(kProgressInterval)
                           : std::chrono::milliseconds(-1));
      if (stop_) return;
      const int interrupts = interrupts_.count();
      if (interrupts >= 2) lastWords();
      std::lock_guard lock(mu_);
      if (interrupts == 1 && !acknowledged) acknowledged = pending = true;
      if (pending) {
        pending = !out_.TryErr(
            report_ == nullptr
                ? "ravlo: interrupted: nothing will be enrolled; waiting for "
                  "the group list (Ctrl-C again to stop at once)"
                : "ravlo: interrupted: no new address is started; waiting "
                  "for those in flight (Ctrl-C again to stop at once)");
      }
      if (report_ != nullptr && !finished_) {
        out_.Progress(
            ProgressLine(report_->done(), total_, Clock::now() - start_));
      }
    }
  }

  [[noreturn]] void lastWords() {
    std::lock_guard lock(mu_);
    if (report_ == nullptr) {
      out_.LastWords("", "ravlo: interrupted; nothing enrolled");
    } else {
      const std::size_t started = std::min(started_->load(), total_);
      const std::size_t done = report_->done();
      report_->LastSummary({.elapsed = Clock::now() - start_,
                            .interrupted = true,
                            .notStarted = total_ - started,
                            .inFlight = started > done ? started - done : 0});
    }
    _exit(kInterruptedStatus);
  }

  Output& out_;
  const Interrupts& interrupts_;
  Clock::time_point start_;
  std::atomic<bool> stop_ = false;
  std::mutex mu_;  // guards the four below
  Report* report_ = nullptr;
  std::size_t total_ = 0;
  const std::atomic<std::size_t>* started_ = nullptr;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace

int RunEnrol(const Ravlo& r, const Roster& roster, const Invocation& inv,
             Output& out) {
  const auto start = Clock::now();
  const Interrupts interrupts;
  Monitor monitor(out, interrupts, start);
  auto group = ResolveGroup(r, inv.group, inv.groupID);
  if (!group) {
    out.Err("ravlo: " + OneLine(group.error()) + "; nothing enrolled");
    return interrupts.count() > 0 ? kInterruptedStatus : 1;
  }
  const std::vector<RosterEntry>& entries = roster.entries;
  const std::size_t total = entries.size();
  Report report(out, inv.output, inv.check, group->ID, roster.duplicates);
  std::atomic<std::size_t> next{0};
  monitor.Enrolling(report, total, next);
  // An interrupt, or a report that can no longer be written, starts no
  // new address; those begun still end and are counted.
  auto work = [&] {
    while (interrupts.count() == 0 && !out.outFailed()) {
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
  monitor.Finished();
  const bool interrupted = interrupts.count() > 0;
  report.Summary({.elapsed = Clock::now() - start,
                  .interrupted = interrupted,
                  .notStarted = total - std::min(next.load(), total)});
  if (interrupted) return kInterruptedStatus;
  return report.allEnrolled() && !out.outFailed() ? 0 : 1;
}

}  // namespace ravlo::cli
