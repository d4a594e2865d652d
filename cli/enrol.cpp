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
int RunEnrol(const Ravlo& r, const Roster& roster, const Invocation& inv,
             Output& out, const UserRoster* users) {
  const Interrupts interrupts;
  RunWatch watch(out, interrupts,
                 "ravlo: interrupted: nothing will be enrolled; waiting for "
                 "the group list (Ctrl-C again to stop at once)",
                 "ravlo: interrupted; nothing enrolled");
  // Every request on one loop on this thread, --jobs addresses at once;
  // the group list too, so that the addresses reuse its connection.
  Loop loop(r, {.maxInFlight = std::max<std::size_t>(inv.jobs, 1)});
  std::expected<Group, std::string> group = std::unexpected(std::string());
  loop.FindGroupsWithStatus(
      [&](const Result<WithStatus<std::vector<Group>>>& groups) {
        group = ResolveGroup(groups, inv.group, inv.groupID);
      });
  loop.Run();
  if (!group) {
    ErrWithHint(out, "ravlo: " + OneLine(group.error()) + "; nothing enrolled");
    return interrupts.count() > 0 ? kInterruptedStatus : 1;
  }
  const std::vector<RosterEntry>& entries = roster.entries;
  Report report(out, inv.output, inv.check, group->ID, roster.duplicates,
                users != nullptr);
  const RunEnd end = watch.Run({
      .total = entries.size(),
      .jobs = inv.jobs,
      .start =
          [&](std::size_t i, const std::function<void()>& ended) {
            const RosterEntry& entry = entries[i];
            // The record to create from lives as long as the address does.
            auto record =
                users == nullptr
                    ? nullptr
                    : std::make_shared<const User>(UserRecord(*users, entry));
            EnrolAddress(
                loop, entry, group->ID, inv.check, record.get(),
                [&report, &ended, record](const AddressResult& result) {
                  report.Add(result);
                  ended();
                });
          },
      .run = [&] { loop.Run(); },
      .done = [&] { return report.done(); },
      .lastWords = [&](const RunEnd& e) { report.LastSummary(e); },
  });
  report.Summary(end);
  const bool interrupted = end.interrupted;
  if (interrupted) return kInterruptedStatus;
  return report.allEnrolled() && !out.outFailed() ? 0 : 1;
}

}  // namespace ravlo::cli
