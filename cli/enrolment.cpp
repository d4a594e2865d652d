/*
 * Takes one roster entry to a group membership, and puts how it went in a value that the caller
 * can report. EnrolAddress looks up who owns the address, creates a user when that is allowed and
 * nobody does, and leaves the join itself to JoinUser. It works from a group ID such as the one
 * ResolveGroup finds. Each step that cannot go on returns its own Outcome at once, so a join is
 * sent only for an entry with exactly one user.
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

// The limit counts bytes: 200 pass unchanged, while 201 become the first 200 and "...", 203 in
// all.
std::string shown(const std::string& text) {
  if (text.size() <= kShownBody) return text;
  return text.substr(0, kShownBody) + "...";
}

// The result keeps a pointer to `e`, so the entry must outlive it. userIDs starts empty and
// created false; EnrolAddress sets them afterwards where they apply.
AddressResult result(const RosterEntry& e, Outcome o, std::string userID,
                     std::string detail) {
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
  // Reached only by a value outside the enumerators. With no default label above, a compiler that
  // checks enum switches can point out a new outcome without a name.
  return "failed";
}

std::expected<Group, std::string> ResolveGroup(const Ravlo& r,
                                               std::string_view name,
                                               std::string_view id) {
  auto groups = r.FindGroupsWithStatus();
  if (!groups) return std::unexpected(ErrorText(groups.error()));
  // A refusal (401, 500) decodes as no groups at all, which must not read
  // as "no such group".
  if (Refused(groups->status)) {
    return std::unexpected(RefusalText("the group list", groups->status));
  }
  // These point into groups->value, so they hold only while `groups` lives; the returns below copy
  // the Group out.
  std::vector<const Group*> named;
  for (const Group& g : groups->value) {
    if (g.Name == name) named.push_back(&g);
  }
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (named.empty()) return std::unexpected("no group is named " + quoted);
  // The id is looked for only among the groups with the right name, so the id of a group named
  // otherwise is an error, even when it exists.
  if (!id.empty()) {
    for (const Group* g : named) {
      if (g->ID == id) return *g;
    }
    return std::unexpected("no group named " + quoted + " has the id \"" +
                           std::string(id) + "\"");
  }
  if (named.size() > 1) {
    std::string ids;
    for (const Group* g : named) ids += (ids.empty() ? "" : ", ") + g->ID;
    return std::unexpected(std::to_string(named.size()) + " groups are named " +
                           quoted + " (ids " + ids +
                           "); pick one with --group-id");
  }
  // A sole match can still lack an id, and a join needs one. The branch for a given `id` needs no
  // such check, as it matches a non-empty one.
  if (named.front()->ID.empty()) {
    return std::unexpected("the group " + quoted + " has no id");
  }
  return *named.front();
}

AddressResult EnrolAddress(const Ravlo& r, const RosterEntry& entry,
                           const std::string& groupID, bool check,
                           const User* create) {
  // A non-null `invalid` is also the reason shown; returning here comes before the first request.
  if (entry.invalid != nullptr) {
    return result(entry, Outcome::kInvalid, "", entry.invalid);
  }
  AddressOwners owners = FindAddressOwners(r, entry.email);
  std::string id;
  bool created = false;
  switch (owners.kind) {
    case AddressOwners::Kind::kFailed:
      return result(entry, Outcome::kFailed, "", owners.failure);
    case AddressOwners::Kind::kSeveral: {
      // OwnersText must read the owners before their ids are moved out below.
      AddressResult ambiguous = result(entry, Outcome::kAmbiguous, "",
                                       OwnersText(owners) + "; none is joined");
      ambiguous.userIDs = std::move(owners.ids);
      return ambiguous;
    }
    case AddressOwners::Kind::kOne:
      id = owners.ids.front();
      break;
    case AddressOwners::Kind::kNone: {
      if (create == nullptr) {
        return result(entry, Outcome::kNotFound, "", OwnersText(owners));
      }
      // This must come before CreateUser, or check mode would create the user.
      if (check) {
        AddressResult would =
            result(entry, Outcome::kWouldEnrol, "", "would be created");
        would.created = true;
        return would;
      }
      CreationResult made = CreateUser(r, *create);
      if (made.outcome != Creation::kCreated) {
        const Outcome o = made.outcome == Creation::kRefused ? Outcome::kRefused
                          : made.outcome == Creation::kInvalid
                              ? Outcome::kInvalid
                              : Outcome::kFailed;
        return result(entry, o, "", std::move(made.detail));
      }
      id = std::move(made.userID);
      created = true;
      break;
    }
  }
  // Only an address with one existing owner gets here in check mode; one without an owner has
  // returned above.
  if (check) return result(entry, Outcome::kWouldEnrol, id, "");
  JoinResult join = JoinUser(r, groupID, id);
  // The id stays in the result even when the join fails, so a user created just before is still
  // reported, with created set and the join's own reason as the detail.
  AddressResult out = result(entry, join.outcome, id, std::move(join.detail));
  out.created = created;
  if (created && out.outcome == Outcome::kEnrolled) out.detail = "created";
  return out;
}

JoinResult JoinUser(const Ravlo& r, const std::string& groupID,
                    const std::string& userID) {
  auto join = r.JoinGroup(groupID, userID);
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
  // An empty body adds nothing, not even the colon, and leaves the status text alone.
  if (!join->body.empty()) {
    detail += ": " + shown(join->body);
  }
  return {Outcome::kRefused, std::move(detail)};
}

}  // namespace ravlo::cli
