// A whole provisioning run, and the entry that both programs share.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "provision/run_context.hpp"
#include "provision/settings.hpp"
#include "provision/variant.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::provision {

// Makes the run's one client, printing through `print`.
using MakeClient = std::function<std::unique_ptr<Ravlo>(
    const Config&, std::function<void(std::string_view)> print)>;

// Runs the steps from the greeting to the closing line on a client from
// `makeClient` whose printing goes to the console, and returns the exit
// status: 0 at the end, 1 when app's user lookup fails or the report cannot
// be written.
[[nodiscard]] int Run(const Settings& s, const Variant& v, RunContext& ctx,
                      const MakeClient& makeClient);

// A program's main: --help, --version, the settings, then the run on the
// process's console and clocks. Other arguments are ignored.
[[nodiscard]] int Main(int argc, char** argv, const Variant& v);

}  // namespace ravlo::provision
