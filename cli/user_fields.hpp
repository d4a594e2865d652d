// The user fields an operator may give for a new user, by their JSON keys:
// the columns of a user roster and the keys of a desired state's users.
// The server's own (id, counts, timestamps, URLs of images) are not among
// them.
#pragma once

#include <optional>
#include <string_view>

#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

struct UserField {
  std::string_view key;
  std::string User::*text = nullptr;  // a text field, or
  bool User::*flag = nullptr;         // a flag
};

inline constexpr UserField kUserFields[] = {
    {"email", &User::Email},
    {"login", &User::Login},
    {"firstname", &User::Firstname},
    {"lastname", &User::Lastname},
    {"phone", &User::Phone},
    {"unique_id", &User::UniqueID},
    {"badge_id", &User::BadgeID},
    {"address", &User::Address},
    {"city", &User::City},
    {"zip", &User::Zip},
    {"country", &User::Country},
    {"language_id", &User::LanguageID},
    {"org_id", &User::OrgID},
    {"extended_info", &User::ExtendedInfo},
    {"settings", &User::Settings},
    {"account_enabled", nullptr, &User::AccountEnabled},
    {"password_sign_in_enabled", nullptr, &User::PasswordSignInEnabled},
    {"is_admin", nullptr, &User::IsAdmin},
};

// The field with this key (compared exactly), or null.
[[nodiscard]] const UserField* FindUserField(std::string_view key);

// A flag as written in a roster or a file: "true" or "false", letter case
// aside; nullopt for anything else.
[[nodiscard]] std::optional<bool> ParseFlag(std::string_view text);

}  // namespace ravlo::cli
