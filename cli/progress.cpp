/*
 * Builds the progress text from a count, an optional total and the time elapsed, leaving out the
 * parts that cannot be worked out yet.
 */
#include "cli/progress.hpp"

#include <cmath>

namespace ravlo::cli {
namespace {

std::string timeLeft(double seconds) {
  // Rounded up before the units are chosen, so 59.2 becomes "1 min 0 s".
  const long s = std::lround(std::ceil(seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) {
    return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  }
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) +
         " min";
}

}  // namespace

std::string ProgressLine(std::size_t done, std::optional<std::size_t> total,
                         std::chrono::steady_clock::duration elapsed) {
  std::string line = std::to_string(done);
  if (total) line += "/" + std::to_string(*total);
  line += " addresses";
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Without this the rate would be zero or divide by zero.
  if (done == 0 || seconds <= 0) return line;
  const double rate = static_cast<double>(done) / seconds;
  line += ", " + std::to_string(std::lround(rate)) + "/s";
  // Keeps the unsigned subtraction from wrapping. With 300 of 1000 done in 2 s, the rate is 150/s
  // and 700 / 150 gives "5 s left".
  if (total && *total > done) {
    line +=
        ", " + timeLeft(static_cast<double>(*total - done) / rate) + " left";
  }
  return line;
}

}  // namespace ravlo::cli
