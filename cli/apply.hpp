// `ravlo plan FILE` and `ravlo apply [--check] FILE`: a desired state set
// against the server. The plan is read with GETs only: the authentication
// systems' list, a search per user and per member who is not among the
// file's users, the group list. Apply computes it again at run time and
// carries it out in order: authentication systems, users, joins. The API
// can neither update nor create groups nor list a group's members, so
// drift is reported, a missing group skips its members, and every join is
// re-sent (harmless for a member).
#pragma once

#include "cli/arguments.hpp"
#include "cli/desired_state.hpp"
#include "cli/output.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

// The exit status. Plan (`apply` false, or inv.check): 0 when everything
// could be read, 1 when a read failed. Apply: 0 when everything the file
// asks was done (created, exists, joined), 1 when anything was not; 130
// after SIGINT or SIGTERM.
[[nodiscard]] int RunDesiredState(const Ravlo& r, const DesiredState& state,
                                  const Invocation& inv, bool apply,
                                  Output& out);

}  // namespace ravlo::cli
