// Text from the server or the roster, made fit for one line of the
// operator's terminal.
#pragma once

#include <string>
#include <string_view>

namespace ravlo::cli {

// provision::TerminalSafe's escaping, with line feeds and tabs as spaces
// too, so that a table row or a report line stays one line.
[[nodiscard]] std::string OneLine(std::string_view text);

}  // namespace ravlo::cli
