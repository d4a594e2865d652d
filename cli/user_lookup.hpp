// Who has an address on the server: the search, with every hit checked,
// since the server's search matches loosely (a part of an address, a
// name).
#pragma once

#include <cstddef>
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

// Searches for `email`; a hit whose e-mail equals it (ASCII letters
// compared without regard to case) is its owner. A hit that comes without
// an e-mail has its record read to tell.
[[nodiscard]] AddressOwners FindAddressOwners(const Ravlo& r,
                                              std::string_view email);

// "no user has this address; the search found 2 other users", "2 users
// have this address (ids a, b)".
[[nodiscard]] std::string OwnersText(const AddressOwners& owners);

}  // namespace ravlo::cli
