// What a run takes from the process: its console and its clocks. Main makes
// one from the process and passes it to every step, so a test can run a
// whole run on its own streams at instants of its choosing.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>

#include "provision/console.hpp"

namespace ravlo::provision {

struct Clocks {
  // For the elapsed time of the closing line.
  std::function<std::chrono::steady_clock::time_point()> monotonic;
  // For the timestamps of the record that a run creates.
  std::function<std::chrono::system_clock::time_point()> wall;
  // The calendar time of an instant in the local zone, its offset from UTC
  // in tm_gmtoff: for the dated failure line and the timestamps' offset.
  std::function<std::tm(std::chrono::system_clock::time_point)> local;
};

// The process's clocks; local time follows TZ as it is when asked.
[[nodiscard]] Clocks ProcessClocks();

struct RunContext {
  Console console;
  Clocks clocks;
};

}  // namespace ravlo::provision
