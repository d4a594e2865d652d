// Program output with the closing line's elapsed time masked.
#pragma once

#include <regex>
#include <string>

namespace ravlo::test {

// `out` with the duration of a final "det tog ..." line replaced by "X",
// once it is seen to have the duration form.
inline std::string Masked(const std::string& out) {
  static const std::regex closing(
      R"(det tog (0s|[0-9]+(\.[0-9]+)?(ns|µs|ms)|([0-9]+h)?([0-9]+m)?[0-9]+(\.[0-9]+)?s)\n$)");
  return std::regex_replace(out, closing, "det tog X\n");
}

}  // namespace ravlo::test
