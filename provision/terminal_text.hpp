// Text made safe for the operator's terminal.
#pragma once

#include <string>
#include <string_view>

namespace ravlo::provision {

// `text` with every control character but tab and line feed (C0, DEL, the
// C1 range U+0080 to U+009F) and the bidirectional overrides (U+202A to
// U+202E, U+2066 to U+2069) written as \u and four lower-case hex digits, and
// every byte that is not part of valid UTF-8 as \x and two. Printable ASCII
// and the rest of valid UTF-8 stay as they are. A server's texts reach the
// screen only through this, so they cannot move the cursor, recolour it, ring
// the bell or reorder what the operator reads.
[[nodiscard]] std::string TerminalSafe(std::string_view text);

}  // namespace ravlo::provision
