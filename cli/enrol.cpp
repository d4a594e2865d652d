/*
 * Enrols a roster's addresses in one group and turns the outcome into an exit status. The group is
 * resolved first, so a failure there ends the run before any address is tried; each entry's result
 * then goes into a shared report, which supplies the summary and the status.
 */
#include "cli/enrol.hpp"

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
  // Declared before the watch that uses it, so it is also destroyed after it.
  const Interrupts interrupts;
  RunWatch watch(out, interrupts,
                 "ravlo: interrupted: nothing will be enrolled; waiting for "
                 "the group list (Ctrl-C again to stop at once)",
                 "ravlo: interrupted; nothing enrolled");
  auto group = ResolveGroup(r, inv.group, inv.groupID);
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
      .work =
          [&](std::size_t i) {
            if (users == nullptr) {
              report.Add(EnrolAddress(r, entries[i], group->ID, inv.check));
              return;
            }
            // Lives until EnrolAddress returns, which is as long as the pointer to it is used.
            const User record = UserRecord(*users, entries[i]);
            report.Add(
                EnrolAddress(r, entries[i], group->ID, inv.check, &record));
          },
      .done = [&] { return report.done(); },
      .lastWords = [&](const RunEnd& e) { report.LastSummary(e); },
  });
  report.Summary(end);
  const bool interrupted = end.interrupted;
  // An interruption outranks the results: this status is returned even if every address handled so
  // far was enrolled.
  if (interrupted) return kInterruptedStatus;
  return report.allEnrolled() && !out.outFailed() ? 0 : 1;
}

}  // namespace ravlo::cli
