// What enrolling one address comes to, and the group it goes into.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/roster.hpp"
#include "ravlo/loop.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

enum class Outcome {
  kEnrolled,    // the join answered 2xx
  kWouldEnrol,  // check mode: the join that would be sent
  kNotFound,    // no user has this address
  kAmbiguous,   // several users have it; none is joined
  kRefused,     // the join answered another status
  kInvalid,     // not an e-mail address; nothing sent
  kFailed,      // no answer, or one that makes no sense
};

inline constexpr Outcome kOutcomes[] = {
    Outcome::kEnrolled,  Outcome::kWouldEnrol, Outcome::kNotFound,
    Outcome::kAmbiguous, Outcome::kRefused,    Outcome::kInvalid,
    Outcome::kFailed};

// "enrolled", "would-enrol", "not-found", ...
[[nodiscard]] std::string_view OutcomeName(Outcome o);

struct AddressResult {
  const RosterEntry* entry = nullptr;
  Outcome outcome = Outcome::kFailed;
  std::string userID;                // empty unless one user was found
  std::vector<std::string> userIDs;  // kAmbiguous: every user found
  std::string detail;                // why, for every outcome but enrolled
  bool created = false;  // --create-missing made the user (or would)
};

// From the group list's answer, the one group named `name` exactly; `id`,
// when not empty, picks one of several. The text of a failure says what was
// found instead; a group list answered with another status than 200 is a
// failure too.
[[nodiscard]] std::expected<Group, std::string> ResolveGroup(
    const Result<WithStatus<std::vector<Group>>>& groups, std::string_view name,
    std::string_view id);

struct JoinResult {
  Outcome outcome;  // kEnrolled, kRefused or kFailed
  std::string detail;
};

// On `loop`, finds the user whose e-mail equals the entry's address (ASCII
// letters compared without regard to case) and, unless `check`, adds it to
// the group. The search is one request; every hit that comes without an
// e-mail has its record fetched to tell. When more than one user has the
// address none is joined. With `create`, an address that a search answered
// 200 finds nobody for is first created from that record (users create's
// rules), then joined. The join is the last request. `done` runs on the
// loop's thread with the result; the entry, the group's id and `create`
// must outlive the operation.
void EnrolAddress(Loop& loop, const RosterEntry& entry,
                  const std::string& groupID, bool check, const User* create,
                  std::function<void(AddressResult)> done);

// What a join's answer comes to: a 2xx answer is enrolled; another is
// refused, with its status and the start of its answer.
[[nodiscard]] JoinResult JoinOutcome(const Result<Answer>& join);

// The join of one user (JoinGroup), blocking, as JoinOutcome reads it.
[[nodiscard]] JoinResult JoinUser(const Ravlo& r, const std::string& groupID,
                                  const std::string& userID);

}  // namespace ravlo::cli
