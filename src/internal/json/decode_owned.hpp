// Decoding a response body that the caller hands over.
//
// The operations own each body they decode, so they need not keep it: these
// parse the text where it lies and free it before the records are built,
// which keeps a large page from being copied or from sitting beside the
// records made from it. Every rule of DecodeJSON applies unchanged.
#pragma once

#include <string>

#include "ravlo/authentication_system.hpp"
#include "ravlo/error.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

namespace ravlo::internal::json {

// As DecodeJSON(json, r); `json` is left empty, whatever the outcome.
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, User& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, Users& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, Group& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json, Groups& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json,
                                       AuthenticationSystem& r);
[[nodiscard]] Result<void> DecodeOwned(std::string&& json,
                                       AuthenticationSystems& r);

}  // namespace ravlo::internal::json
