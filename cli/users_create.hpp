// `ravlo users create`: every address of a roster made a user unless one
// has it already, up to --jobs at once, each reported as it completes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "cli/roster.hpp"
#include "cli/tally_report.hpp"
#include "cli/user_roster.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

enum class Creation {
  kCreated,  // AddUser answered with the new user (check: would-create)
  kExists,   // one user has the address already
  kAmbiguous,
  kRefused,  // AddUser answered another status
  kInvalid,  // not an e-mail address; nothing sent
  kFailed,
};

// The kinds of a run, indexed by Creation: "created" first, or in check
// mode "would-create".
[[nodiscard]] std::span<const OutcomeKind> CreationKinds(bool check);

struct CreationResult {
  Creation outcome = Creation::kFailed;
  std::string userID;                // created or exists
  std::vector<std::string> userIDs;  // ambiguous
  std::string detail;
};

// Creates `record` (AddUser), its timestamps stamped now in local time:
// created with the new ID, refused with the status and the start of the
// answer, invalid, or failed.
[[nodiscard]] CreationResult CreateUser(const Ravlo& r, User record);
// CreateUser's two halves, for the loop: the record as sent (its times
// stamped now), and what the answer to AddUser comes to.
[[nodiscard]] User NewUserRecord(User record);
[[nodiscard]] CreationResult CreationOf(const Result<User>& created);

// The user of `entry`: exists when the search finds one user with the
// address; otherwise, only after a search answered 200 found nobody,
// created from `record` (in check mode, would be).
[[nodiscard]] CreationResult EnsureUser(const Ravlo& r,
                                        const RosterEntry& entry,
                                        const User& record, bool check);

// The exit status: 0 when every row was created or exists (or would be
// created), 1 otherwise, 130 after SIGINT or SIGTERM.
[[nodiscard]] int RunUsersCreate(const Ravlo& r, const UserRoster& roster,
                                 const Invocation& inv, Output& out);

}  // namespace ravlo::cli
