// `ravlo enrol`: the group once, then every address of the roster, up to
// --jobs at once on the one client, each reported as it completes.
#pragma once

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "cli/roster.hpp"
#include "cli/user_roster.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

// The exit status: 0 when every address was enrolled (or would be, in
// check mode), 1 when one was not or the group could not be chosen, 130
// after SIGINT or SIGTERM.
// `users`, for --create-missing: the records of the roster's rows.
[[nodiscard]] int RunEnrol(const Ravlo& r, const Roster& roster,
                           const Invocation& inv, Output& out,
                           const UserRoster* users = nullptr);

}  // namespace ravlo::cli
