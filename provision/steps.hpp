// The steps of a provisioning run, in the order they run. Both programs run
// them; what differs between the programs is a `Variant`.
#pragma once

#include <string_view>

#include "provision/console.hpp"
#include "provision/settings.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::provision {

// How a program differs from `app`.
struct Variant {
  // Print "Found N users" for the first page of the user list first.
  bool countUsers = false;
  // After a failed user lookup, print its text and go on with an empty user
  // instead of ending the run.
  bool continueAfterFailedLookup = false;
  // Find the sign-on service by this identifier rather than by its name.
  std::string_view authenticationSystemID;
  // How --help describes the differences; empty for app.
  std::string_view variation;
};

[[nodiscard]] Variant App();
[[nodiscard]] Variant AppByID();

// The name under which the organisation's sign-on service is registered.
inline constexpr std::string_view kSignOnName = "Brenlo SSO";
// The group that the user is enrolled in.
inline constexpr std::string_view kStudentGroup = "Brenlo students";

// Makes sure the server knows the sign-on service; asks the operator before
// it creates it.
void EnsureAuthenticationSystem(const Ravlo& r, const Settings& s,
                                const Variant& v, const Console& c);

// The record that registers the sign-on service, stamped now.
[[nodiscard]] AuthenticationSystem SignOnSystem(const Settings& s);

// Tries to create a user record, then enrols `user` in the student group.
void Enrol(const Ravlo& r, const User& user, const Console& c);

}  // namespace ravlo::provision
