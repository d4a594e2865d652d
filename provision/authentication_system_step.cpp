/*
 * Makes sure a run has an authentication system to sign on through: it looks one up, asks the
 * operator when the lookup fails, and on agreement registers the record that SignOnSystem builds
 * from the settings. The record's times come from the clocks passed in, through stamp. Outcomes
 * are told on the console only.
 */
#include <chrono>
#include <cstdint>
#include <string>

#include "provision/steps.hpp"

namespace ravlo::provision {

namespace {

Timestamp stamp(const Clocks& clocks) {
  using namespace std::chrono;
  const system_clock::time_point now = clocks.wall();
  const auto sinceEpoch = now.time_since_epoch();
  // Rounds toward the past, not toward zero, so the remainder fits the [0, 1e9) range of FromUnix:
  // 0.25 s before 1970 gives second -1 and 750000000 ns.
  const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
  return Timestamp::FromUnix(
      seconds.count(),
      static_cast<std::int32_t>(
          duration_cast<nanoseconds>(sinceEpoch - seconds).count()),
      static_cast<std::int32_t>(clocks.local(now).tm_gmtoff));
}

}  // namespace

AuthenticationSystem SignOnSystem(const Settings& s, const Clocks& clocks) {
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
  a.CreatedAt = stamp(clocks);
  a.UpdatedAt = stamp(clocks);
  return a;
}

void EnsureAuthenticationSystem(const Ravlo& r, const Settings& s,
                                const Variant& v, RunContext& ctx) {
  Console& c = ctx.console;
  auto found = v.authenticationSystemID.empty()
                   ? r.AuthenticationSystemByName(kSignOnName)
                   : r.AuthenticationSystemByID(v.authenticationSystemID);
  if (found) {
    c.line("Authentication System ID: \"" + found->ID + "\"");
    return;
  }
  // Whatever the cause, the operator decides; the cause is not shown.
  c.line("Auth system not found");
  // The output is tested first, so no answer is read after a failed write. Only an exact Y agrees;
  // y or Yes declines.
  if (c.failed() || c.answer() != "Y") return;
  // An operator who said yes must learn when the server refused.
  if (auto added = r.AddAuthenticationSystem(SignOnSystem(s, ctx.clocks));
      !added) {
    c.line(added.error().text());
  }
}

}  // namespace ravlo::provision
