// The authentication-system record and its list envelope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ravlo/error.hpp"
#include "ravlo/export.hpp"
#include "ravlo/timestamp.hpp"

namespace ravlo {

// One way for users to sign in. Every field is left out of the JSON when
// empty, except the two timestamps. The key fields hold PEM text, which the
// library treats as opaque (and never shows in an error).
struct AuthenticationSystem {
  std::string Description;
  std::string ExternalSignInURL;
  std::string InternalPrivateKey;
  bool SendOrgID = false;
  std::int64_t GroupsCount = 0;
  bool ShortcutSignInEnabled = false;
  std::int64_t UsersCount = 0;
  bool SendEmail = false;
  std::string ExternalPublicKey;
  std::string Name;
  bool SendLogin = false;
  std::string Type;
  std::string SignUpEmailMatch;
  std::string InternalPublicKey;
  Timestamp UpdatedAt;
  std::int64_t Priority = 0;
  std::string ID;
  std::string ExternalSignOutURL;
  bool Enabled = false;
  Timestamp CreatedAt;

  friend bool operator==(const AuthenticationSystem&,
                         const AuthenticationSystem&) = default;
};

// A list, under the key "authentication-systems".
struct AuthenticationSystems {
  std::vector<AuthenticationSystem> AuthenticationSystems;

  friend bool operator==(const struct AuthenticationSystems&,
                         const struct AuthenticationSystems&) = default;
};

[[nodiscard]] RAVLO_API Result<std::string> EncodeJSON(
    const AuthenticationSystem& a);
[[nodiscard]] RAVLO_API Result<std::string> EncodeJSON(
    const AuthenticationSystems& a);
[[nodiscard]] RAVLO_API Result<void> DecodeJSON(std::string_view json,
                                                AuthenticationSystem& a);
[[nodiscard]] RAVLO_API Result<void> DecodeJSON(std::string_view json,
                                                AuthenticationSystems& a);

}  // namespace ravlo
