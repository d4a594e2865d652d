#include "internal/text/email.hpp"

#include <re2/re2.h>

namespace ravlo::internal {
namespace {

// RE2 runs in linear time, so a hostile address cannot stall the check, and
// FullMatch anchors at both ends with "$" only at the very end of the text.
const RE2& emailRegex() {
  static const RE2 re(
      R"(^[a-zA-Z0-9.!#$%&'*+\/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$)");
  return re;
}

}  // namespace

bool isEmailValid(std::string_view e) {
  // Without an at sign nothing matches; spares compiling the pattern for the
  // empty address that every run's AddUser checks.
  if (e.find('@') == std::string_view::npos) return false;
  return RE2::FullMatch(re2::StringPiece(e.data(), e.size()), emailRegex());
}

}  // namespace ravlo::internal
