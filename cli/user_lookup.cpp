/*
 * Finds who has an address by searching the server and judging each hit on its own e-mail. A first
 * pass, inside the search, drops hits that cannot be the owner; a second pass reads the record of
 * hits without an e-mail and gathers the distinct owners. The number of distinct IDs then decides
 * the kind, and a failure at any step discards what was gathered, so a partial answer is not taken
 * for "nobody".
 */
#include "cli/user_lookup.hpp"

#include <algorithm>

#include "cli/trace.hpp"
#include "shared/ascii.hpp"

namespace ravlo::cli {
namespace {

using internal::EqualsIgnoringCase;

AddressOwners failed(std::string why) {
  AddressOwners o;
  o.failure = std::move(why);
  return o;
}

}  // namespace

AddressOwners FindAddressOwners(const Ravlo& r, std::string_view email) {
  AddressOwners out;
  // Only the hits that may be the owner are kept; the others are counted.
  auto search = r.SearchUsers(email, [&](const User& hit) {
    if (EqualsIgnoringCase(hit.Email, email) ||
        (hit.Email.empty() && !hit.ID.empty())) {
      return true;
    }
    ++out.others;
    return false;
  });
  if (!search) return failed("the search failed: " + ErrorText(search.error()));
  if (search->status != 200) {
    return failed("the search was answered " + search->statusText);
  }
  std::vector<User> owners;
  // One user may turn up in several hits, so owners are told apart by ID. `ids` and `owners` grow
  // together, which is why the front of one belongs to the front of the other.
  auto tally = [&](User u) {
    if (!EqualsIgnoringCase(u.Email, email)) {
      ++out.others;
    } else if (std::ranges::find(out.ids, u.ID) == out.ids.end()) {
      out.ids.push_back(u.ID);
      owners.push_back(std::move(u));
    }
  };
  for (User& hit : search->users) {
    if (!hit.Email.empty() || hit.ID.empty()) {
      tally(std::move(hit));
      continue;
    }
    auto full = r.UserByIDWithStatus(hit.ID);
    if (!full) {
      return failed("reading user " + hit.ID +
                    " failed: " + ErrorText(full.error()));
    }
    // A refusal decodes as a user without an e-mail, which would read as
    // "not this address".
    if (Refused(full->status)) {
      return failed(RefusalText("reading user " + hit.ID, full->status));
    }
    // The record goes under the ID it was asked for, so the comparison in `tally` uses the
    // search's IDs for both sorts of hit.
    full->value.ID = hit.ID;
    tally(std::move(full->value));
  }
  if (out.ids.empty()) {
    out.kind = AddressOwners::Kind::kNone;
  } else if (out.ids.size() > 1) {
    out.kind = AddressOwners::Kind::kSeveral;
  } else if (out.ids.front().empty()) {
    // Hits without an ID share the empty one and count as a single owner, so they end here and not
    // as kOne.
    return failed("the server gave the user no id");
  } else {
    out.kind = AddressOwners::Kind::kOne;
    out.user = std::move(owners.front());
  }
  return out;
}

std::string OwnersText(const AddressOwners& owners) {
  switch (owners.kind) {
    case AddressOwners::Kind::kNone: {
      const std::size_t n = owners.others;
      if (n == 0) return "no user has this address";
      return "no user has this address; the search found " + std::to_string(n) +
             (n == 1 ? " other user" : " other users");
    }
    case AddressOwners::Kind::kSeveral: {
      std::string ids;
      for (const std::string& id : owners.ids) {
        ids += (ids.empty() ? "" : ", ") + id;
      }
      return std::to_string(owners.ids.size()) +
             " users have this address (ids " + ids + ")";
    }
    case AddressOwners::Kind::kOne:
      return "user " + owners.ids.front();
    case AddressOwners::Kind::kFailed:
      break;
  }
  return owners.failure;
}

}  // namespace ravlo::cli
