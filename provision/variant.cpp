/*
 * Returns both variants by value; their string views point at literals, so a Variant can be kept
 * for the whole run.
 */
#include "provision/variant.hpp"

namespace ravlo::provision {

Variant App() { return {}; }

Variant AppByID() {
  return {
      .countUsers = true,
      .continueAfterFailedLookup = true,
      .authenticationSystemID = "fe",
      .variation =
          R"(Unlike app, it first prints how many users the server lists, goes on
when the user lookup fails, and looks the sign-on service up by the
identifier "fe".
)"};
}

}  // namespace ravlo::provision
