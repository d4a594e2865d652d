// A whole provisioning run, and the entry that both programs share.
#pragma once

#include "provision/console.hpp"
#include "provision/settings.hpp"
#include "provision/steps.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::provision {

// Runs the steps on `r` from the greeting to the closing line and returns the
// exit status: 0 at the end, 1 when `app`'s user lookup fails.
[[nodiscard]] int Run(const Ravlo& r, const Settings& s, const Variant& v,
                      Console& c);

// A program's main: --help, --version, the settings, the client, the run.
// Other arguments are ignored.
[[nodiscard]] int Main(int argc, char** argv, const Variant& v);

}  // namespace ravlo::provision
