#include "cli/enrolment.hpp"

#include <algorithm>
#include <vector>

#include "cli/trace.hpp"
#include "internal/text/ascii.hpp"

namespace ravlo::cli {
namespace {

using internal::EqualsIgnoringCase;

// The refusal's answer is shown, but only its start: an error page can be
// long.
constexpr std::size_t kShownBody = 200;

AddressResult result(const RosterEntry& e, Outcome o, std::string userID,
                     std::string detail) {
  return {&e, o, std::move(userID), {}, std::move(detail)};
}

std::string users(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " other user" : " other users");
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
  return "failed";
}

std::expected<Group, std::string> ResolveGroup(const Ravlo& r,
                                               std::string_view name,
                                               std::string_view id) {
  ForgetAnswer();
  auto groups = r.FindGroups();
  if (!groups) return std::unexpected(ErrorText(groups.error()));
  // A refusal (401, 500) decodes as no groups at all, which must not read
  // as "no such group".
  if (const int status = LastAnswerStatus(); Refused(status)) {
    return std::unexpected(RefusalText("the group list", status));
  }
  std::vector<const Group*> named;
  for (const Group& g : *groups) {
    if (g.Name == name) named.push_back(&g);
  }
  const std::string quoted = "\"" + std::string(name) + "\"";
  if (named.empty()) return std::unexpected("no group is named " + quoted);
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
  if (named.front()->ID.empty()) {
    return std::unexpected("the group " + quoted + " has no id");
  }
  return *named.front();
}

AddressResult EnrolAddress(const Ravlo& r, const RosterEntry& entry,
                           const std::string& groupID, bool check) {
  if (entry.invalid != nullptr) {
    return result(entry, Outcome::kInvalid, "", entry.invalid);
  }
  // The server's search may match loosely (a part of an address, a name),
  // so only a user whose e-mail is this address counts, and every hit is
  // looked at: two users with the address leave the choice to the operator.
  // Only the hits that may be such a user are kept; those without an
  // e-mail are read in full to tell.
  std::size_t offered = 0;
  auto search = r.SearchUsers(entry.email, [&](const User& hit) {
    ++offered;
    return EqualsIgnoringCase(hit.Email, entry.email) ||
           (hit.Email.empty() && !hit.ID.empty());
  });
  if (!search) {
    return result(entry, Outcome::kFailed, "",
                  "the search failed: " + ErrorText(search.error()));
  }
  if (search->status != 200) {
    return result(entry, Outcome::kFailed, "",
                  "the search was answered " + search->statusText);
  }
  std::vector<std::string> ids;
  std::size_t others = offered - search->users.size();
  auto tally = [&](const std::string& email, const std::string& id) {
    if (!EqualsIgnoringCase(email, entry.email)) {
      ++others;
    } else if (std::ranges::find(ids, id) == ids.end()) {
      ids.push_back(id);
    }
  };
  for (const User& hit : search->users) {
    if (!hit.Email.empty() || hit.ID.empty()) {
      tally(hit.Email, hit.ID);
      continue;
    }
    ForgetAnswer();
    auto full = r.UserByID(hit.ID);
    if (!full) {
      return result(
          entry, Outcome::kFailed, "",
          "reading user " + hit.ID + " failed: " + ErrorText(full.error()));
    }
    // A refusal decodes as a user without an e-mail, which would read as
    // "not this address".
    if (const int status = LastAnswerStatus(); Refused(status)) {
      return result(entry, Outcome::kFailed, "",
                    RefusalText("reading user " + hit.ID, status));
    }
    tally(full->Email, hit.ID);
  }
  if (ids.empty()) {
    return result(entry, Outcome::kNotFound, "",
                  others == 0 ? "no user has this address"
                              : "no user has this address; the search found " +
                                    users(others));
  }
  if (ids.size() > 1) {
    std::string named;
    for (const std::string& id : ids) named += (named.empty() ? "" : ", ") + id;
    AddressResult ambiguous =
        result(entry, Outcome::kAmbiguous, "",
               std::to_string(ids.size()) + " users have this address (ids " +
                   named + "); none is joined");
    ambiguous.userIDs = std::move(ids);
    return ambiguous;
  }
  const std::string& id = ids.front();
  if (id.empty()) {
    return result(entry, Outcome::kFailed, "",
                  "the server gave the user no id");
  }
  if (check) return result(entry, Outcome::kWouldEnrol, id, "");
  auto join = r.JoinGroup(groupID, id);
  if (!join) {
    return result(entry, Outcome::kFailed, id,
                  "the join failed: " + ErrorText(join.error()));
  }
  if (join->status >= 200 && join->status < 300) {
    return result(entry, Outcome::kEnrolled, id, "");
  }
  std::string detail = join->statusText;
  if (!join->body.empty()) {
    detail += ": " + join->body.substr(0, kShownBody);
    if (join->body.size() > kShownBody) detail += "...";
  }
  return result(entry, Outcome::kRefused, id, std::move(detail));
}

}  // namespace ravlo::cli
