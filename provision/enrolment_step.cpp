#include <cstdio>
#include <string>

#include "provision/steps.hpp"

namespace ravlo::provision {

void Enrol(const Ravlo& r, const User& user, RunContext& ctx) {
  Console& c = ctx.console;
  User fresh;
  fresh.AccountEnabled = true;
  fresh.PasswordSignInEnabled = false;
  if (auto added = r.AddUser(fresh); !added) c.line(added.error().text());
  if (c.failed()) return;

  auto groups = r.FindGroups();
  if (!groups) {
    // With no list there is nothing to choose from, and joining the empty
    // group would be refused anyway.
    c.line(groups.error().text());
    return;
  }
  Group chosen;
  for (std::size_t i = 0; i < groups->size(); ++i) {
    const Group& g = (*groups)[i];
    if (g.Name != kStudentGroup) continue;
    c.line(std::to_string(i) + " : " + g.ID);
    chosen = g;
  }
  if (c.failed()) return;
  // The answer itself is printed by AddToGroup, without a line break.
  if (auto joined = r.AddToGroup(user, chosen); !joined) {
    c.line(joined.error().text());
  }
}

}  // namespace ravlo::provision
