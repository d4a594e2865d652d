// What the program tests expect and arrange: output with the elapsed time
// masked, and scripted answers of the sandbox.
#pragma once

#include <regex>
#include <string>

#include "support/pki.hpp"

namespace ravlo::test {

// `out` with the duration of a final "det tog ..." line replaced by "X",
// once it is seen to have the duration form.
inline std::string Masked(const std::string& out) {
  static const std::regex closing(
      R"(det tog (0s|[0-9]+(\.[0-9]+)?(ns|µs|ms)|([0-9]+h)?([0-9]+m)?[0-9]+(\.[0-9]+)?s)\n$)");
  return std::regex_replace(out, closing, "det tog X\n");
}

// A sandbox script that answers the creation of an authentication system
// with 201 and `reason` as its phrase.
inline std::string RefusingCreation(const TempDir& dir,
                                    const std::string& reason) {
  return dir.write(
      "script.json",
      R"([{"method":"POST","path":"/admin/system/authentication-systems/",)"
      R"("status":201,"reason":")" +
          reason + R"(","json":{}}])");
}

}  // namespace ravlo::test
