// The records as `ravlo` shows them: readable tables and field lists for
// people, one JSON object a line (as the library encodes the record) for
// scripts. The private key is never shown: it reads "(hidden)" in both.
// The public keys are no secret and show as they are.
#pragma once

#include <string>
#include <vector>

#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

inline constexpr const char* kHidden = "(hidden)";

// The system with its private key, if it has one, replaced by kHidden. Callers pass it
// through this before showing it, text or JSON.
[[nodiscard]] AuthenticationSystem Hidden(AuthenticationSystem a);

// Field lists of one record, one "name  value" line each, ending in a line
// break.
[[nodiscard]] std::string SystemText(const AuthenticationSystem& a);

// Tables with a header line, ending in a line break.
[[nodiscard]] std::string UsersTable(const std::vector<User>& users);
// Search hits: only what a search answers (id, e-mail, login, name).
[[nodiscard]] std::string SearchTable(const std::vector<User>& hits);
[[nodiscard]] std::string GroupsTable(const std::vector<Group>& groups);
[[nodiscard]] std::string SystemsTable(
    const std::vector<AuthenticationSystem>& systems);

}  // namespace ravlo::cli
