// The steps of a provisioning run, in the order they run. Both programs run
// them; what differs between the programs is a `Variant`.
#pragma once

#include <string_view>

#include "provision/run_context.hpp"
#include "provision/settings.hpp"
#include "provision/variant.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::provision {

// The name under which the organisation's sign-on service is registered.
inline constexpr std::string_view kSignOnName = "Brenlo SSO";
// The group that the user is enrolled in.
inline constexpr std::string_view kStudentGroup = "Brenlo students";

// Each step stops before its next request once the console has failed.

// Makes sure the server knows the sign-on service; asks the operator before
// it creates it.
void EnsureAuthenticationSystem(const Ravlo& r, const Settings& s,
                                const Variant& v, RunContext& ctx);

// The record that registers the sign-on service, stamped now by `clocks`
// with the local offset.
[[nodiscard]] AuthenticationSystem SignOnSystem(const Settings& s,
                                                const Clocks& clocks);

// Tries to create a user record, then enrols `user` in the student group.
void Enrol(const Ravlo& r, const User& user, RunContext& ctx);

}  // namespace ravlo::provision
