#include "cli/user_lookup.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "cli/trace.hpp"
#include "shared/ascii.hpp"

namespace ravlo::cli {
namespace {

using internal::EqualsIgnoringCase;

// One address's search and record reads on a loop, each read started from
// the callback of the one before, in hit order as the blocking form reads.
struct OwnersOnLoop : std::enable_shared_from_this<OwnersOnLoop> {
  OwnersOnLoop(Loop& l, std::string_view email,
               std::function<void(AddressOwners)> d)
      : loop(l), search(email), done(std::move(d)) {}

  void next() {
    if (const std::string* id = search.NextFetch()) {
      loop.UserByIDWithStatus(
          *id, [self = shared_from_this()](Result<WithStatus<User>> full) {
            self->search.Fetched(std::move(full));
            self->next();
          });
      return;
    }
    done(search.Owners());
  }

  Loop& loop;
  OwnerSearch search;
  std::function<void(AddressOwners)> done;
};

}  // namespace

bool OwnerSearch::Keep(const User& hit) {
  // Only the hits that may be the owner are kept; the others are counted.
  if (EqualsIgnoringCase(hit.Email, email_) ||
      (hit.Email.empty() && !hit.ID.empty())) {
    return true;
  }
  ++out_.others;
  return false;
}

void OwnerSearch::fail(std::string why) {
  failed_ = true;
  out_ = AddressOwners{};
  out_.failure = std::move(why);
}

void OwnerSearch::Searched(Result<UserSearch> search) {
  if (!search) return fail("the search failed: " + ErrorText(search.error()));
  if (search->status != 200) {
    return fail("the search was answered " + search->statusText);
  }
  hits_ = std::move(search->users);
}

void OwnerSearch::tally(User u) {
  if (!EqualsIgnoringCase(u.Email, email_)) {
    ++out_.others;
  } else if (std::ranges::find(out_.ids, u.ID) == out_.ids.end()) {
    out_.ids.push_back(u.ID);
    owners_.push_back(std::move(u));
  }
}

const std::string* OwnerSearch::NextFetch() {
  while (!failed_ && next_ < hits_.size()) {
    User& hit = hits_[next_];
    if (hit.Email.empty() && !hit.ID.empty()) return &hit.ID;
    tally(std::move(hit));
    ++next_;
  }
  return nullptr;
}

void OwnerSearch::Fetched(Result<WithStatus<User>> full) {
  const std::string id = hits_[next_].ID;
  ++next_;
  if (!full) {
    return fail("reading user " + id + " failed: " + ErrorText(full.error()));
  }
  // A refusal decodes as a user without an e-mail, which would read as
  // "not this address".
  if (Refused(full->status)) {
    return fail(RefusalText("reading user " + id, full->status));
  }
  full->value.ID = id;
  tally(std::move(full->value));
}

AddressOwners OwnerSearch::Owners() {
  if (failed_) return std::move(out_);
  if (out_.ids.empty()) {
    out_.kind = AddressOwners::Kind::kNone;
  } else if (out_.ids.size() > 1) {
    out_.kind = AddressOwners::Kind::kSeveral;
  } else if (out_.ids.front().empty()) {
    fail("the server gave the user no id");
  } else {
    out_.kind = AddressOwners::Kind::kOne;
    out_.user = std::move(owners_.front());
  }
  return std::move(out_);
}

AddressOwners FindAddressOwners(const Ravlo& r, std::string_view email) {
  OwnerSearch search(email);
  search.Searched(
      r.SearchUsers(email, [&](const User& hit) { return search.Keep(hit); }));
  while (const std::string* id = search.NextFetch()) {
    search.Fetched(r.UserByIDWithStatus(*id));
  }
  return search.Owners();
}

void FindAddressOwners(Loop& loop, std::string_view email,
                       std::function<void(AddressOwners)> done) {
  auto owners = std::make_shared<OwnersOnLoop>(loop, email, std::move(done));
  loop.SearchUsers(
      email, [owners](const User& hit) { return owners->search.Keep(hit); },
      [owners](Result<UserSearch> search) {
        owners->search.Searched(std::move(search));
        owners->next();
      });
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
