// The commands other than enrol: users, groups, authentication systems and
// the sign-on service. Each returns its exit status: 0 done, 1 when the
// record was not found or a request failed.
#pragma once

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "provision/settings.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

[[nodiscard]] int FindUserCommand(const Ravlo& r, const Invocation& inv,
                                  Output& out);
[[nodiscard]] int ListUsersCommand(const Ravlo& r, const Invocation& inv,
                                   Output& out);
[[nodiscard]] int ListGroupsCommand(const Ravlo& r, const Invocation& inv,
                                    Output& out);
[[nodiscard]] int ListSystemsCommand(const Ravlo& r, const Invocation& inv,
                                     Output& out);
[[nodiscard]] int GetSystemCommand(const Ravlo& r, const Invocation& inv,
                                   Output& out);

// Finds "Brenlo SSO" by name, or creates it (app's record, from `s`) when
// a list answered with status 200 does not hold it; in check mode says
// what it would do. Any other answer creates nothing and fails.
[[nodiscard]] int EnsureSignOnCommand(const Ravlo& r, const Invocation& inv,
                                      const provision::Settings& s,
                                      Output& out);

}  // namespace ravlo::cli
