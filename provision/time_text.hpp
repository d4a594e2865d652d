// How the closing line and the failure line show time.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace ravlo::provision {

// "0s", "850ms", "1.25µs", "40ns", "3.5s", "4m2s", "1h0m5s": the largest
// unit first, up to nine fractional digits with trailing zeros dropped.
[[nodiscard]] std::string FormatDuration(std::chrono::nanoseconds d);

// A calendar time as "2006/01/02 15:04:05".
[[nodiscard]] std::string FormatLocalTime(const std::tm& t);

}  // namespace ravlo::provision
