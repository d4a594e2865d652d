// What to try next, after a failure that a setting usually causes: a token
// the server does not take (401), one that may not do what was asked (403),
// or a server certificate not trusted here.
#pragma once

#include <string>
#include <string_view>

#include "cli/output.hpp"

namespace ravlo::cli {

// One line for standard error, "ravlo: hint: ...", or empty when
// `failure`, a failure's text as trace.hpp words a refusal ("... answered
// with status 401"), points at no setting.
[[nodiscard]] std::string HintFor(std::string_view failure);

// Writes `line` ("ravlo: ...") to standard error, then its hint, if any.
void ErrWithHint(Output& out, const std::string& line);

}  // namespace ravlo::cli
