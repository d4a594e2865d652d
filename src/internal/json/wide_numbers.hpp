// Numbers that are valid JSON but that the parser refuses: integers beyond
// 64 bits and magnitudes beyond the double range.
//
// The parser fails the whole text on them, yet such a number in a key that
// no record has must not cost the page. Only after that failure, the text is
// copied with each such number rewritten to one the parser takes: an integer
// beyond 64 bits as the double nearest to it (as 1e20 would be read), and a
// magnitude beyond the double range as a marker, a finite double that no
// other number of the text equals, so that the fields can tell it apart.
// Strings and every other token are copied as they are, so the copy is JSON
// exactly when the text is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravlo::internal::json {

struct WideNumbers {
  std::string text;  // the rewritten copy
  // The marker's magnitude (written with the sign of the number it stands
  // for); infinity when the text has no number beyond the double range.
  double outOfRange;
};

// Nothing when the text has no such number (or, absurdly, holds every
// candidate marker), so the parser's failure stands.
[[nodiscard]] std::optional<WideNumbers> RewriteWideNumbers(
    std::string_view json);

}  // namespace ravlo::internal::json
