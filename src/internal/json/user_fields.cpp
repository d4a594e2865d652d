// The user record's JSON form: every field is left out when empty (the
// timestamps never are).
#include "internal/json/decode_owned.hpp"
#include "internal/json/record_check.hpp"
#include "internal/json/record_codec.hpp"
#include "ravlo/user.hpp"

namespace ravlo {
namespace internal::json {

// Ties each JSON key to the User member that holds its value, through a member pointer, so key and
// member can be renamed apart. Entries that pass kOmit are the ones left out when empty;
// updated_at and created_at pass nothing and keep Field's default.
template <>
struct RecordFields<User> {
  static constexpr std::string_view kName = "User";
  static constexpr bool kOmit = true;
  static constexpr Field<User> kFields[] = {
      {"img32_url", &User::Img32URL, kOmit},
      {"org_id", &User::OrgID, kOmit},
      {"id", &User::ID, kOmit},
      {"login", &User::Login, kOmit},
      {"firstname", &User::Firstname, kOmit},
      {"lastname", &User::Lastname, kOmit},
      {"phone", &User::Phone, kOmit},
      {"unique_id", &User::UniqueID, kOmit},
      {"email", &User::Email, kOmit},
      {"badge_id", &User::BadgeID, kOmit},
      {"address", &User::Address, kOmit},
      {"city", &User::City, kOmit},
      {"zip", &User::Zip, kOmit},
      {"country", &User::Country, kOmit},
      {"language_id", &User::LanguageID, kOmit},
      {"extended_info", &User::ExtendedInfo, kOmit},
      {"settings", &User::Settings, kOmit},
      {"delegator_user_id", &User::DelegatorUserID, kOmit},
      {"contracts_count", &User::ContractsCount, kOmit},
      {"account_enabled", &User::AccountEnabled, kOmit},
      {"img_digest", &User::ImgDigest, kOmit},
      {"secondary_email", &User::SecondaryEmail, kOmit},
      {"is_admin", &User::IsAdmin, kOmit},
      {"updated_at", &User::UpdatedAt},  // always written
      {"url", &User::URL, kOmit},
      {"password_sign_in_enabled", &User::PasswordSignInEnabled, kOmit},
      {"img256_url", &User::Img256URL, kOmit},
      {"inventory_pool_roles_count", &User::InventoryPoolRolesCount, kOmit},
      {"created_at", &User::CreatedAt},  // always written
  };
};

// The list is an object with the single key "users", not a bare array. ListOf takes the member as
// a template argument, where User's table holds plain member pointers.
template <>
struct RecordFields<Users> {
  static constexpr std::string_view kName = "Users";
  static constexpr Field<Users> kFields[] = {
      {"users", ListOf<&Users::Users>()},
  };
};

// Read as the list is, so its failures read the same.
template <>
struct RecordFields<UserCount> {
  static constexpr std::string_view kName = RecordFields<Users>::kName;
  static constexpr Field<UserCount> kFields[] = {
      {"users", ListOf<&UserCount::Users>()},
  };
};

template <>
struct RecordFields<UserHits> {
  // Borrowed from Users rather than spelled again, so the list, the count and the hits cannot
  // drift apart in name.
  static constexpr std::string_view kName = RecordFields<Users>::kName;
  static constexpr Field<UserHits> kFields[] = {
      {"users", ListOf<&UserHits::Users>()},
  };
};

std::optional<Result<void>> CountInOnePass(std::string& json,
                                           std::size_t& count,
                                           std::size_t stretch) {
  return ListCheck<User>::Run(json, RecordFields<UserCount>::kName,
                              RecordFields<UserCount>::kFields[0].key, count,
                              stretch);
}

Result<void> DecodeOwned(std::string&& json, UserCount& r) {
  std::size_t count = 0;
  if (auto done = CountInOnePass(json, count, kStretch)) {
    std::string().swap(json);
    r.Users.Resize(count);
    return std::move(*done);
  }
  return DecodeInPlace(json, r);
}

Result<void> DecodeOwned(std::string&& json, UserHits& r) {
  return DecodeInPlace(json, r);
}

}  // namespace internal::json

// Kept below the RecordFields specializations: C++ wants an explicit specialization declared
// before anything would instantiate it.
RAVLO_DEFINE_JSON_CODEC(User)
RAVLO_DEFINE_JSON_CODEC(Users)

}  // namespace ravlo
