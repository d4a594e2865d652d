/*
 * Finds a user field by scanning the table for its key, and reads the words true and false without
 * regard to letter case.
 */
#include "cli/user_fields.hpp"

#include "shared/ascii.hpp"

namespace ravlo::cli {

const UserField* FindUserField(std::string_view key) {
  for (const UserField& f : kUserFields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

std::optional<bool> ParseFlag(std::string_view text) {
  if (internal::EqualsIgnoringCase(text, "true")) return true;
  if (internal::EqualsIgnoringCase(text, "false")) return false;
  return std::nullopt;
}

}  // namespace ravlo::cli
