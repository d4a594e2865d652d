// Fully populated records and their exact JSON, shared by the codec tests.
#pragma once

#include "ravlo/authentication_system.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

namespace ravlo::test {

// The values are non-empty because a user's empty fields are left out of the JSON. A field added
// to User needs a line here and its key in kFullUserJSON to be covered.
inline User FullUser() {
  User u;
  u.Img32URL = "https://img.example/32/u1.png";
  u.OrgID = "org-1";
  u.ID = "3f0a6c1e-0000-4000-8000-000000000001";
  u.Login = "jdoe";
  u.Firstname = "Jane";
  u.Lastname = "Doe";
  u.Phone = "+41 44 000 00 00";
  u.UniqueID = "u-1";
  u.Email = "jane.doe@example.org";
  u.BadgeID = "B1";
  u.Address = "Main St 1";
  u.City = "Zürich";
  u.Zip = "8000";
  u.Country = "CH";
  u.LanguageID = "de-CH";
  // A string that happens to hold JSON: it is written as an escaped string, not as an object.
  u.ExtendedInfo = "{\"k\":1}";
  u.Settings = "{}";
  u.DelegatorUserID = "d-1";
  u.ContractsCount = 3;
  u.AccountEnabled = true;
  u.ImgDigest = Any("abc");
  u.SecondaryEmail = Any("jd@example.net");
  u.IsAdmin = true;
  // 1700000000 is 22:13:20 UTC; the offset of 3600 s makes it 23:13:20 with +01:00, and 500000000
  // ns shorten to .5.
  u.UpdatedAt = Timestamp::FromUnix(1700000000, 500000000, 3600);
  u.URL = Any(Any::Object{{"href", Any("/u/1")}, {"rel", Any(1.0)}});
  u.PasswordSignInEnabled = true;
  u.Img256URL = Any(Any::Array{Any(true), Any()});
  u.InventoryPoolRolesCount = -2;
  // The Unix epoch is a set value, distinct from the unset stamp, which is written as year 1.
  u.CreatedAt = Timestamp::FromUnix(0, 0);
  return u;
}

// Compared byte for byte, so the keys stand in the order the encoder writes them, the ü stays as
// raw UTF-8 and the 1.0 in url becomes 1.
inline constexpr const char* kFullUserJSON =
    R"({"img32_url":"https://img.example/32/u1.png","org_id":"org-1",)"
    R"("id":"3f0a6c1e-0000-4000-8000-000000000001","login":"jdoe",)"
    R"("firstname":"Jane","lastname":"Doe","phone":"+41 44 000 00 00",)"
    R"("unique_id":"u-1","email":"jane.doe@example.org","badge_id":"B1",)"
    R"("address":"Main St 1","city":"Zürich","zip":"8000","country":"CH",)"
    R"("language_id":"de-CH","extended_info":"{\"k\":1}","settings":"{}",)"
    R"("delegator_user_id":"d-1","contracts_count":3,)"
    R"("account_enabled":true,"img_digest":"abc",)"
    R"("secondary_email":"jd@example.net","is_admin":true,)"
    R"("updated_at":"2023-11-14T23:13:20.5+01:00",)"
    R"("url":{"href":"/u/1","rel":1},"password_sign_in_enabled":true,)"
    R"("img256_url":[true,null],"inventory_pool_roles_count":-2,)"
    R"("created_at":"1970-01-01T00:00:00Z"})";

// Holds real line breaks, one of them at the very end; in JSON each becomes a backslash and an n,
// as RAVLO_TEST_PEM_JSON spells it.
inline constexpr const char* kPem =
    "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n";

inline AuthenticationSystem FullAuthenticationSystem() {
  AuthenticationSystem a;
  a.Description = "Sign-on of the school";
  a.ExternalSignInURL = "https://sso.example/sign-in?x=1&y=2";
  a.InternalPrivateKey = kPem;
  a.SendOrgID = true;
  a.GroupsCount = 4;
  a.ShortcutSignInEnabled = true;
  a.UsersCount = 5;
  a.SendEmail = true;
  a.ExternalPublicKey = kPem;
  a.Name = "school";
  a.SendLogin = true;
  a.Type = "external";
  // One backslash in the value, two in the JSON.
  a.SignUpEmailMatch = "@example\\.org$";
  a.InternalPublicKey = kPem;
  // Five hours behind UTC: 22:13:20 is written as 17:13:20-05:00.
  a.UpdatedAt = Timestamp::FromUnix(1700000000, 0, -18000);
  a.Priority = 7;
  a.ID = "school";
  a.ExternalSignOutURL = "https://sso.example/sign-out";
  a.Enabled = true;
  // One nanosecond needs all nine decimals, where the user's half second needs one.
  a.CreatedAt = Timestamp::FromUnix(1700000000, 1);
  return a;
}

// A macro because only adjacent literals are joined; kPem is a pointer and cannot be spliced in.
// It repeats kPem in escaped form, so the two must change together.
#define RAVLO_TEST_PEM_JSON \
  R"(-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n-----END PUBLIC KEY-----\n)"

inline constexpr const char* kFullAuthenticationSystemJSON =
    R"({"description":"Sign-on of the school",)"
    R"("external_sign_in_url":"https://sso.example/sign-in?x=1\u0026y=2",)"
    R"("internal_private_key":")" RAVLO_TEST_PEM_JSON R"(",)"
    R"("send_org_id":true,"groups_count":4,"shortcut_sign_in_enabled":true,)"
    R"("users_count":5,"send_email":true,)"
    R"("external_public_key":")" RAVLO_TEST_PEM_JSON R"(",)"
    R"("name":"school","send_login":true,"type":"external",)"
    R"("sign_up_email_match":"@example\\.org$",)"
    R"("internal_public_key":")" RAVLO_TEST_PEM_JSON R"(",)"
    R"("updated_at":"2023-11-14T17:13:20-05:00","priority":7,"id":"school",)"
    R"("external_sign_out_url":"https://sso.example/sign-out","enabled":true,)"
    R"("created_at":"2023-11-14T22:13:20.000000001Z"})";

#undef RAVLO_TEST_PEM_JSON

}  // namespace ravlo::test
