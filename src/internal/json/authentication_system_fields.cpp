// The authentication system's JSON form: every field is left out when empty
// (the timestamps never are). The key fields are PEM text like any other.
#include "internal/json/decode_owned.hpp"
#include "internal/json/record_codec.hpp"
#include "ravlo/authentication_system.hpp"

namespace ravlo {
namespace internal::json {

template <>
struct RecordFields<AuthenticationSystem> {
  using A = AuthenticationSystem;
  // Decode errors put this before the key, as in AuthenticationSystem.name.
  static constexpr std::string_view kName = "AuthenticationSystem";
  // Names the bare flag in the table; entries without it are written even when empty.
  static constexpr bool kOmit = true;
  // A system with just Name set is encoded as name, updated_at and created_at, and that is the
  // body AddAuthenticationSystem posts. Incoming keys are matched ignoring letter case, so no two
  // keys here may differ in case alone.
  static constexpr Field<A> kFields[] = {
      {"description", &A::Description, kOmit},
      {"external_sign_in_url", &A::ExternalSignInURL, kOmit},
      {"internal_private_key", &A::InternalPrivateKey, kOmit},
      {"send_org_id", &A::SendOrgID, kOmit},
      {"groups_count", &A::GroupsCount, kOmit},
      {"shortcut_sign_in_enabled", &A::ShortcutSignInEnabled, kOmit},
      {"users_count", &A::UsersCount, kOmit},
      {"send_email", &A::SendEmail, kOmit},
      {"external_public_key", &A::ExternalPublicKey, kOmit},
      {"name", &A::Name, kOmit},
      {"send_login", &A::SendLogin, kOmit},
      {"type", &A::Type, kOmit},
      {"sign_up_email_match", &A::SignUpEmailMatch, kOmit},
      {"internal_public_key", &A::InternalPublicKey, kOmit},
      {"updated_at", &A::UpdatedAt},  // always written
      {"priority", &A::Priority, kOmit},
      {"id", &A::ID, kOmit},
      {"external_sign_out_url", &A::ExternalSignOutURL, kOmit},
      {"enabled", &A::Enabled, kOmit},
      {"created_at", &A::CreatedAt},  // always written
  };
};

// The list answer holds the records under one hyphenated key, unlike the underscores inside each
// record.
template <>
struct RecordFields<AuthenticationSystems> {
  static constexpr std::string_view kName = "AuthenticationSystems";
  static constexpr Field<AuthenticationSystems> kFields[] = {
      {"authentication-systems",
       ListOf<&AuthenticationSystems::AuthenticationSystems>()},
  };
};

}  // namespace internal::json

// These must stay below both specialisations, as C++ requires a specialisation to be declared
// before any use that would instantiate it.
RAVLO_DEFINE_JSON_CODEC(AuthenticationSystem)
RAVLO_DEFINE_JSON_CODEC(AuthenticationSystems)

}  // namespace ravlo
