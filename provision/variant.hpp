// What tells the two programs apart.
#pragma once

#include <string_view>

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

}  // namespace ravlo::provision
