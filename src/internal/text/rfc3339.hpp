// RFC 3339 timestamps, the form in which records carry instants.
#pragma once

#include <string>
#include <string_view>

#include "ravlo/error.hpp"
#include "ravlo/timestamp.hpp"

namespace ravlo::internal {

// Appends `t` as "YYYY-MM-DDThh:mm:ss[.fraction](Z|±hh:mm)", shown at the
// instant's own offset: the fraction has as many digits as it needs (up to
// nine, none when zero) and a zero offset is written as "Z". Fails, leaving
// `out` as it was, when the year at that offset lies outside 0 to 9999 or the
// offset is a day or more. An offset's odd seconds are not shown.
[[nodiscard]] Result<void> AppendRFC3339(std::string& out, const Timestamp& t);
[[nodiscard]] Result<std::string> FormatRFC3339(const Timestamp& t);

// Reads "YYYY-MM-DDThh:mm:ss[.fraction](Z|±hh:mm)": upper-case T and Z, any
// number of fraction digits (those past the ninth are dropped), fields in
// their calendar ranges (no leap second), offsets below 24 hours.
[[nodiscard]] Result<Timestamp> ParseRFC3339(std::string_view s);

}  // namespace ravlo::internal
