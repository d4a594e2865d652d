#include "cli/enrol.hpp"

#include <algorithm>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "cli/batch.hpp"
#include "cli/enrolment.hpp"
#include "cli/hints.hpp"
#include "cli/interrupt.hpp"
#include "cli/report.hpp"
#include "cli/screen_text.hpp"

namespace ravlo::cli {
namespace {

// Over HTTP/2 every address is a stream of the one connection, and one
// thread keeps up with it. Over HTTP/1.1 each address in flight takes a
// connection of its own, and one thread doing every exchange's TLS work in
// turn was the run's bottleneck: four loops, each on a thread, measured
// four times as fast; more, hardly faster at more CPU per address. But a
// loop's transfers wait on one another: a server answering each join with a
// gzip bomb, inflated on the loop's thread, held the other transfers' TLS
// handshakes past their limit from 8 transfers a loop on. Above 64 in
// flight a loop therefore has four.
std::size_t loopsFor(const Loop& first, std::size_t jobs) {
  if (first.SpokeHttp2()) return 1;
  constexpr std::size_t kLoops = 4;
  constexpr std::size_t kPerLoop = 4;
  if (jobs <= 64) return std::min(jobs, kLoops);
  return (jobs + kPerLoop - 1) / kPerLoop;
}

}  // namespace

int RunEnrol(const Ravlo& r, const Roster& roster, const Invocation& inv,
             Output& out, const UserRoster* users) {
  const Interrupts interrupts;
  RunWatch watch(out, interrupts,
                 "ravlo: interrupted: nothing will be enrolled; waiting for "
                 "the group list (Ctrl-C again to stop at once)",
                 "ravlo: interrupted; nothing enrolled");
  // The group list on the first loop, whose connection an address then
  // reuses; the protocol it was answered over decides how many loops.
  const std::size_t jobs = std::max<std::size_t>(inv.jobs, 1);
  std::vector<std::unique_ptr<Loop>> loops;
  loops.push_back(std::make_unique<Loop>(r, LoopOptions{.maxInFlight = jobs}));
  std::expected<Group, std::string> group = std::unexpected(std::string());
  loops[0]->FindGroupsWithStatus(
      [&](const Result<WithStatus<std::vector<Group>>>& groups) {
        group = ResolveGroup(groups, inv.group, inv.groupID);
      });
  loops[0]->Run();
  if (!group) {
    ErrWithHint(out, "ravlo: " + OneLine(group.error()) + "; nothing enrolled");
    return interrupts.count() > 0 ? kInterruptedStatus : 1;
  }
  const std::vector<RosterEntry>& entries = roster.entries;
  const std::size_t wanted =
      loopsFor(*loops[0], std::min(jobs, entries.size()));
  while (loops.size() < wanted) {
    loops.push_back(
        std::make_unique<Loop>(r, LoopOptions{.maxInFlight = jobs}));
  }
  Report report(out, inv.output, inv.check, group->ID, roster.duplicates,
                users != nullptr);
  const RunEnd end = watch.Run({
      .total = entries.size(),
      .jobs = jobs,
      .loops = loops.size(),
      .start =
          [&](std::size_t l, std::size_t i,
              const std::function<void()>& ended) {
            const RosterEntry& entry = entries[i];
            // The record to create from lives as long as the address does.
            auto record =
                users == nullptr
                    ? nullptr
                    : std::make_shared<const User>(UserRecord(*users, entry));
            EnrolAddress(
                *loops[l], entry, group->ID, inv.check, record.get(),
                [&report, &ended, record](const AddressResult& result) {
                  report.Add(result);
                  ended();
                });
          },
      .run = [&](std::size_t l) { loops[l]->Run(); },
      .done = [&] { return report.done(); },
      .lastWords = [&](const RunEnd& e) { report.LastSummary(e); },
  });
  report.Summary(end);
  const bool interrupted = end.interrupted;
  if (interrupted) return kInterruptedStatus;
  return report.allEnrolled() && !out.outFailed() ? 0 : 1;
}

}  // namespace ravlo::cli
