// The whole of `ravlo`: arguments, settings, the client and the command.
#pragma once

namespace ravlo::cli {

// Returns the exit status: 0 done, 1 not everything done, 2 bad usage or
// settings, 130 interrupted.
[[nodiscard]] int Main(int argc, char** argv);

}  // namespace ravlo::cli
