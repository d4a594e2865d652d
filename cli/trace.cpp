/*
 * Words requests, refusals and errors for the operator, treating status 0 as no answer at all.
 */
#include "cli/trace.hpp"

#include <cstdio>

namespace ravlo::cli {

std::string TraceLine(const RequestTrace& t) {
  char ms[32];
  // The division turns microseconds into milliseconds: 3140 prints as "3.1 ms".
  std::snprintf(ms, sizeof ms, "%.1f ms",
                static_cast<double>(t.elapsed.count()) / 1000.0);
  return t.method + " " + t.target + " " +
         (t.status == 0 ? std::string("no answer") : std::to_string(t.status)) +
         " " + (t.protocol.empty() ? "-" : t.protocol) + " " +
         (t.reusedConnection ? "reused" : "new") + " " + ms;
}

bool Refused(int status) { return status != 0 && status != 200; }

std::string RefusalText(std::string_view what, int status) {
  return std::string(what) + " was answered with status " +
         std::to_string(status);
}

std::string ErrorText(const Error& e) {
  // Only a decoding error from an answer other than 200 gets the status put in front; other errors
  // keep their own text.
  if (e.kind() != ErrorKind::kDecode || e.status() == 0 || e.status() == 200) {
    return e.text();
  }
  return "answered with status " + std::to_string(e.status()) + ": " + e.text();
}

}  // namespace ravlo::cli
