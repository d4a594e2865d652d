// Who has an address on the server: the search, with every hit checked,
// since the server's search matches loosely (a part of an address, a
// name).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

struct AddressOwners {
  enum class Kind {
    kNone,     // the search, answered 200, found nobody with the address
    kOne,      // one user has it
    kSeveral,  // more than one: the operator must choose
    kFailed,   // no answer, another status, or one that makes no sense
  };
  Kind kind = Kind::kFailed;
  // kOne: the user as the search showed it (or as its record was read,
  // for a hit that came without an e-mail).
  User user;
  std::vector<std::string> ids;  // kOne and kSeveral
  std::size_t others = 0;        // hits with another address
  std::string failure;           // kFailed: why
};

// The rules of FindAddressOwners as steps, for the blocking form and the
// loop's alike: Keep filters the search's hits, Searched takes its answer,
// then each NextFetch names a hit whose record must be read and Fetched
// takes that read, in hit order, until NextFetch gives nullptr; Owners then
// decides. A failure anywhere ends the fetches and is the decision.
class OwnerSearch {
 public:
  explicit OwnerSearch(std::string_view email) : email_(email) {}
  [[nodiscard]] bool Keep(const User& hit);
  void Searched(Result<UserSearch> search);
  [[nodiscard]] const std::string* NextFetch();
  void Fetched(Result<WithStatus<User>> full);
  [[nodiscard]] AddressOwners Owners();

 private:
  void tally(User u);
  void fail(std::string why);

  std::string email_;
  AddressOwners out_;
  bool failed_ = false;
  std::vector<User> hits_;
  std::size_t next_ = 0;  // the first hit not yet tallied
  std::vector<User> owners_;
};

// Searches for `email`; a hit whose e-mail equals it (ASCII letters
// compared without regard to case) is its owner. A hit that comes without
// an e-mail has its record read to tell.
[[nodiscard]] AddressOwners FindAddressOwners(const Ravlo& r,
                                              std::string_view email);

// FindAddressOwners on `loop`: `done` runs on the loop's thread.
void FindAddressOwners(Loop& loop, std::string_view email,
                       std::function<void(AddressOwners)> done);

// "no user has this address; the search found 2 other users", "2 users
// have this address (ids a, b)".
[[nodiscard]] std::string OwnersText(const AddressOwners& owners);

}  // namespace ravlo::cli
