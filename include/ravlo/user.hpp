// The user record and the user list envelope, as the server exchanges them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ravlo/any.hpp"
#include "ravlo/error.hpp"
#include "ravlo/export.hpp"
#include "ravlo/timestamp.hpp"

namespace ravlo {

// One user account. Every field is left out of the JSON when empty, except
// the two timestamps, which are always written.
struct User {
  std::string Img32URL;
  std::string OrgID;
  std::string ID;
  std::string Login;
  std::string Firstname;
  std::string Lastname;
  std::string Phone;
  std::string UniqueID;
  std::string Email;
  std::string BadgeID;
  std::string Address;
  std::string City;
  std::string Zip;
  std::string Country;
  std::string LanguageID;
  std::string ExtendedInfo;
  std::string Settings;
  std::string DelegatorUserID;
  std::int64_t ContractsCount = 0;
  bool AccountEnabled = false;
  Any ImgDigest;
  Any SecondaryEmail;
  bool IsAdmin = false;
  Timestamp UpdatedAt;
  Any URL;
  bool PasswordSignInEnabled = false;
  Any Img256URL;
  std::int64_t InventoryPoolRolesCount = 0;
  Timestamp CreatedAt;

  friend bool operator==(const User&, const User&) = default;
};

// A user list, under the key "users".
struct Users {
  std::vector<User> Users;

  friend bool operator==(const struct Users&, const struct Users&) = default;
};

// One JSON object, fields in declaration order, no whitespace. Fails only for
// a timestamp whose year lies outside 0 to 9999 (or whose offset is a day or
// more) and for an any-value number that is NaN or infinite.
[[nodiscard]] RAVLO_API Result<std::string> EncodeJSON(const User& u);
[[nodiscard]] RAVLO_API Result<std::string> EncodeJSON(const Users& u);

// Decodes into an existing record: keys it does not have are skipped, so a
// field that the text does not mention keeps its value. Text that is not JSON
// stores nothing.
[[nodiscard]] RAVLO_API Result<void> DecodeJSON(std::string_view json, User& u);
[[nodiscard]] RAVLO_API Result<void> DecodeJSON(std::string_view json,
                                                Users& u);

// True when the whole of `e` is an address that AddUser accepts; a trailing
// line break is not.
[[nodiscard]] RAVLO_API bool IsEmailValid(std::string_view e);

}  // namespace ravlo
