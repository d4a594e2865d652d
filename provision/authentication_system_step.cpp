#include <string>

#include "provision/steps.hpp"

namespace ravlo::provision {

AuthenticationSystem SignOnSystem(const Settings& s) {
  AuthenticationSystem a;
  a.Name = std::string(kSignOnName);
  a.ExternalSignInURL = s.ssoURL + "/login";
  a.InternalPrivateKey = s.internalPrivateKey;
  a.SendEmail = true;
  a.ShortcutSignInEnabled = true;
  a.ExternalPublicKey = s.externalPublicKey;
  a.Type = "external";
  a.SignUpEmailMatch = s.orgDomain;
  a.InternalPublicKey = s.internalPublicKey;
  a.Priority = 3;
  a.ID = "brenlo";
  a.ExternalSignOutURL = s.ssoURL + "/logout";
  a.Enabled = true;
  a.CreatedAt = Timestamp::Now();
  a.UpdatedAt = Timestamp::Now();
  return a;
}

void EnsureAuthenticationSystem(const Ravlo& r, const Settings& s,
                                const Variant& v, Console& c) {
  auto found = v.authenticationSystemID.empty()
                   ? r.AuthenticationSystemByName(kSignOnName)
                   : r.AuthenticationSystemByID(v.authenticationSystemID);
  if (found) {
    c.line("Authentication System ID: \"" + found->ID + "\"");
    return;
  }
  // Whatever the cause, the operator decides; the cause is not shown.
  c.line("Auth system not found");
  if (c.failed() || c.answer() != "Y") return;
  // An operator who said yes must learn when the server refused.
  if (auto added = r.AddAuthenticationSystem(SignOnSystem(s)); !added) {
    c.line(added.error().text());
  }
}

}  // namespace ravlo::provision
