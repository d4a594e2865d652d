// A roster of users to create: the addresses of a roster (cli/roster.hpp),
// and, when it is CSV, the user fields of each row. The header names the
// fields by their JSON keys (letter case aside); other columns are
// ignored and named, so a class's spreadsheet serves as it is.
//
//   email,firstname,lastname,class,account_enabled
//   ada@brenlo.example,Ada,Lovelace,3b,true
//
// A flag is true or false; an empty cell leaves the field out.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cli/roster.hpp"
#include "cli/user_fields.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

struct UserRoster {
  Roster roster;                     // the addresses, as enrol reads them
  std::vector<std::string> ignored;  // header names of the unused columns
  // The fields of the used columns, and each row's cells for them: the
  // row of the entry on line L is found by L.
  std::vector<const UserField*> fields;
  struct Row {
    std::size_t line = 0;
    std::size_t first = 0;  // index of its first cell
  };
  std::vector<Row> rows;
  std::vector<std::string_view> cells;  // into `text`
  std::string text;
};

// Reads the roster at `path` ("-" or empty: standard input) as ReadRoster
// does, and the fields of a CSV one. Fails, naming the file, the line and
// the column ("class.csv:3:4: ..."), for a flag that is neither true nor
// false, a row without an e-mail, and a field named twice; and as
// ReadRoster fails.
[[nodiscard]] std::expected<UserRoster, std::string> ReadUserRoster(
    const std::string& path);

// The same from the roster's bytes; failures name it `name`.
[[nodiscard]] std::expected<UserRoster, std::string> ParseUserRoster(
    std::string bytes, const std::string& name);

// The record to create for `entry`: its e-mail and the row's fields, with
// no timestamps.
[[nodiscard]] User UserRecord(const UserRoster& roster,
                              const RosterEntry& entry);

}  // namespace ravlo::cli
