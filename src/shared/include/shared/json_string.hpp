// JSON string literals as the records' encoder writes them.
#pragma once

#include <string>
#include <string_view>

namespace ravlo::internal::json {

// Appends `s` as a quoted JSON string. `"` and `\` get a backslash; line
// feed, carriage return and tab are \n, \r and \t; other control characters
// \u00xx (lower-case hex); "<", ">", "&", U+2028 and U+2029 are \u escapes so
// the text is safe inside HTML and JavaScript; every byte that is not part of
// a valid UTF-8 sequence becomes \ufffd. Everything else, "/" included, is
// copied as it is.
void AppendQuoted(std::string& out, std::string_view s);

[[nodiscard]] std::string Quote(std::string_view s);

}  // namespace ravlo::internal::json
