#include "provision/run_context.hpp"

namespace ravlo::provision {

Clocks ProcessClocks() {
  return {
      .monotonic = [] { return std::chrono::steady_clock::now(); },
      .wall = [] { return std::chrono::system_clock::now(); },
      .local =
          [](std::chrono::system_clock::time_point t) {
            const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
            // localtime_r need not look at TZ again after the first call.
            tzset();
            std::tm tm{};
            localtime_r(&seconds, &tm);
            return tm;
          },
  };
}

}  // namespace ravlo::provision
