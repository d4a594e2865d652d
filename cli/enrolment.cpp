/*
 * Turns one roster address into one result by chaining requests on a loop: look up the owners,
 * create the user if asked and nobody was found, then join. Pure functions decide between
 * requests: `afterOwners` and `afterCreate` each return an EnrolStep saying what comes next, and
 * `afterJoin` words the end. `EnrolAddress` only sends and passes the step on, so check mode is
 * settled before a create or join could go out. `ResolveGroup` runs ahead of all this and supplies
 * the group id that the joins use.
 */
#include "cli/enrolment.hpp"

#include <vector>

#include "cli/trace.hpp"
#include "cli/user_lookup.hpp"
#include "cli/users_create.hpp"

namespace ravlo::cli {
namespace {

// The refusal's answer is shown, but only its start: an error page can be
// long.
constexpr std::size_t kShownBody = 200;

std::string shown(const std::string& text) {
  // Counted in bytes: a text of exactly 200 is shown whole, one of 201 becomes its first 200 plus
  // "...", 203 in all.
  if (text.size() <= kShownBody) return text;
  return text.substr(0, kShownBody) + "...";
}

AddressResult result(const RosterEntry& e, Outcome o, std::string userID,
                     std::string detail) {
  // Positional, so it must follow the field order of AddressResult. The result keeps a pointer to
  // the entry, not a copy, and the entry has to outlive it.
  return {&e, o, std::move(userID), {}, std::move(detail), false};
}

}  // namespace

std::string_view OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::kEnrolled:
      return "enrolled";
    case Outcome::kWouldEnrol:
      return "would-enrol";
    case Outcome::kNotFound:
      return "not-found";
    case Outcome::kAmbiguous:
      return "ambiguous";
    case Outcome::kRefused:
      return "refused";
    case Outcome::kInvalid:
      return "invalid";
    case Outcome::kFailed:
      return "failed";
  }
  // Reached only by a value outside the enumerators; with no default above, a compiler can warn
  // when a new outcome has no name.
  return "failed";
}

std::expected<Group, std::string> ResolveGroup(
    const Result<WithStatus<std::vector<Group>>>& groups, std::string_view name,
    std::string_view id) {
  if (!groups) return std::unexpected(ErrorText(groups.error()));
  // A refusal (401, 500) decodes as no groups at all, which must not read
  // as "no such group".
  if (Refused(groups->status)) {
    return std::unexpected(RefusalText("the group list", groups->status));
  }
  // Points into the caller's list, which saves copying candidates; the group chosen is copied on
  // return.
  std::vector<const Group*> named;
  for (const Group& g : groups->value) {
    if (g.Name == name) named.push_back(&g);
  }
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (named.empty()) return std::unexpected("no group is named " + quoted);
  // The id is looked for only among groups of the right name, so a valid id under another name
  // fails, and even a sole match must carry the id given.
  if (!id.empty()) {
    for (const Group* g : named) {
      if (g->ID == id) return *g;
    }
    return std::unexpected("no group named " + quoted + " has the id \"" +
                           std::string(id) + "\"");
  }
  // Two groups with ids 4 and 9 give "2 groups are named ... (ids 4, 9)", so the user can copy one
  // into --group-id.
  if (named.size() > 1) {
    std::string ids;
    for (const Group* g : named) ids += (ids.empty() ? "" : ", ") + g->ID;
    return std::unexpected(std::to_string(named.size()) + " groups are named " +
                           quoted + " (ids " + ids +
                           "); pick one with --group-id");
  }
  // The id is what the join is addressed by, so a match without one is a failure here, before any
  // address is tried.
  if (named.front()->ID.empty()) {
    return std::unexpected("the group " + quoted + " has no id");
  }
  return *named.front();
}

namespace {

// An address's next step, once a request of its own has been answered.
struct EnrolStep {
  enum class Kind { kDone, kCreate, kJoin };
  Kind kind = Kind::kDone;
  AddressResult result;  // kDone
  std::string userID;    // kJoin
  bool created = false;  // kJoin: the user was just created
};

// What the owners found come to: the result, the create, or the join.
EnrolStep afterOwners(const RosterEntry& entry, AddressOwners owners,
                      bool check, const User* create) {
  // Starts as kDone, so a case that fills in only the result ends the address there.
  EnrolStep step;
  switch (owners.kind) {
    case AddressOwners::Kind::kFailed:
      step.result = result(entry, Outcome::kFailed, "", owners.failure);
      return step;
    case AddressOwners::Kind::kSeveral:
      step.result = result(entry, Outcome::kAmbiguous, "",
                           OwnersText(owners) + "; none is joined");
      // Moved only after OwnersText has been given the owners with their ids still in place.
      step.result.userIDs = std::move(owners.ids);
      return step;
    case AddressOwners::Kind::kOne:
      step.userID = owners.ids.front();
      break;
    case AddressOwners::Kind::kNone:
      if (create == nullptr) {
        step.result = result(entry, Outcome::kNotFound, "", OwnersText(owners));
        return step;
      }
      // Tested before kCreate is set, so check mode reports the creation without sending it.
      if (check) {
        step.result =
            result(entry, Outcome::kWouldEnrol, "", "would be created");
        step.result.created = true;
        return step;
      }
      step.kind = EnrolStep::Kind::kCreate;
      return step;
  }
  if (check) {
    step.result = result(entry, Outcome::kWouldEnrol, step.userID, "");
    return step;
  }
  step.kind = EnrolStep::Kind::kJoin;
  return step;
}

// After the create: its failure, or the join of the new user.
EnrolStep afterCreate(const RosterEntry& entry, CreationResult made) {
  EnrolStep step;
  if (made.outcome != Creation::kCreated) {
    // Refused and invalid creations keep their meaning; any other outcome but created counts as
    // failed.
    const Outcome o = made.outcome == Creation::kRefused   ? Outcome::kRefused
                      : made.outcome == Creation::kInvalid ? Outcome::kInvalid
                                                           : Outcome::kFailed;
    step.result = result(entry, o, "", std::move(made.detail));
    return step;
  }
  step.kind = EnrolStep::Kind::kJoin;
  step.userID = std::move(made.userID);
  step.created = true;
  return step;
}

AddressResult afterJoin(const RosterEntry& entry, const EnrolStep& step,
                        JoinResult join) {
  AddressResult out =
      result(entry, join.outcome, step.userID, std::move(join.detail));
  out.created = step.created;
  // An enrolled join has no detail of its own to lose. A join that fails after a create keeps its
  // reason, while `created` still tells that the user now exists.
  if (step.created && out.outcome == Outcome::kEnrolled) out.detail = "created";
  return out;
}

}  // namespace

void EnrolAddress(Loop& loop, const RosterEntry& entry,
                  const std::string& groupID, bool check, const User* create,
                  std::function<void(AddressResult)> done) {
  // Here `done` runs before EnrolAddress returns, not from a later answer, so a caller must be
  // ready for it during the call.
  if (entry.invalid() != nullptr) {
    return done(result(entry, Outcome::kInvalid, "", entry.invalid()));
  }
  // The entry, the group's id and `create` outlive the run (the caller's).
  auto join = [&loop, &entry, &groupID, done](EnrolStep step) mutable {
    if (step.kind == EnrolStep::Kind::kDone)
      return done(std::move(step.result));
    // Copied because the same call moves `step` into the callback, and the order in which
    // arguments are evaluated is not fixed.
    const std::string id = step.userID;
    loop.JoinGroup(groupID, id,
                   [&entry, step = std::move(step),
                    done = std::move(done)](Result<Answer> answer) {
                     done(afterJoin(entry, step, JoinOutcome(answer)));
                   });
  };
  FindAddressOwners(
      loop, entry.email(),
      [&loop, &entry, check, create,
       join = std::move(join)](AddressOwners owners) mutable {
        EnrolStep step = afterOwners(entry, std::move(owners), check, create);
        // `join` runs at most once per address, here or after the create, as it gives its `done`
        // away.
        if (step.kind != EnrolStep::Kind::kCreate) return join(std::move(step));
        // `create` is not null here: afterOwners asks for a create only when it was given a
        // record.
        loop.AddUser(NewUserRecord(*create), [&entry, join = std::move(join)](
                                                 Result<User> made) mutable {
          join(afterCreate(entry, CreationOf(made)));
        });
      });
}

JoinResult JoinUser(const Ravlo& r, const std::string& groupID,
                    const std::string& userID) {
  return JoinOutcome(r.JoinGroup(groupID, userID));
}

JoinResult JoinOutcome(const Result<Answer>& join) {
  // No answer at all is kFailed, whereas any answer outside 2xx is kRefused.
  if (!join) {
    return {Outcome::kFailed, "the join failed: " + ErrorText(join.error())};
  }
  if (join->status >= 200 && join->status < 300) {
    return {Outcome::kEnrolled, ""};
  }
  std::string detail = join->statusText;
  // A redirect is not followed: a join somewhere else would be no join here.
  if (join->status >= 300 && join->status < 400) {
    detail +=
        ": a redirect to " +
        (join->location.empty() ? std::string("nowhere") : join->location) +
        ", not followed";
    return {Outcome::kRefused, std::move(detail)};
  }
  // A body of 350 bytes adds ": ", its first 200 bytes and "..." to the status text; an empty one
  // leaves the status text alone.
  if (!join->body.empty()) {
    detail += ": " + shown(join->body);
  }
  return {Outcome::kRefused, std::move(detail)};
}

}  // namespace ravlo::cli
