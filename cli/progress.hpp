// The text of the progress line of a long run: how many of how many, the
// rate, and the time left at that rate.
//
//   1234/10000 addresses, 410/s, 21 s left
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace ravlo::cli {

// How often the line may be redrawn, at most.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

[[nodiscard]] std::string ProgressLine(
    std::size_t done, std::optional<std::size_t> total,
    std::chrono::steady_clock::duration elapsed);

}  // namespace ravlo::cli
