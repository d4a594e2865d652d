#include "cli/user_roster.hpp"

#include <algorithm>

#include "cli/csv.hpp"
#include "shared/ascii.hpp"

namespace ravlo::cli {
namespace {

using internal::AsciiLowered;
using internal::TrimmedOf;

// The column is that of the cell, counted from 1, not of a character: callers pass the cell's
// index plus one.
std::string where(const std::string& name, std::size_t line,
                  std::size_t column) {
  return name + ":" + std::to_string(line) + ":" + std::to_string(column) +
         ": ";
}

}  // namespace

std::expected<UserRoster, std::string> ParseUserRoster(
    std::string bytes, const std::string& name) {
  std::string_view view = bytes;
  if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
  std::vector<std::string> header;
  // Only the first line is tried as a header. If it cannot be read, or has no email cell, the
  // bytes go to ParseRoster as a plain roster.
  CsvReader first(view.substr(0, view.find('\n')));
  // Which header cell holds which field; -1 for the ignored ones.
  std::vector<long> fieldOf;
  UserRoster out;
  bool csv = false;
  if (auto read = first.Next(header); read && *read) {
    for (const std::string& cell : header) {
      csv = csv ||
            AsciiLowered(std::string(TrimmedOf(cell, kRosterSpace))) == "email";
    }
  }
  if (csv) {
    for (std::size_t c = 0; c < header.size(); ++c) {
      const std::string key =
          AsciiLowered(std::string(TrimmedOf(header[c], kRosterSpace)));
      const UserField* field = FindUserField(key);
      if (field == nullptr) {
        fieldOf.push_back(-1);
        if (!key.empty()) out.ignored.push_back(header[c]);
        continue;
      }
      const auto twin = std::ranges::find(out.fields, field);
      if (twin != out.fields.end()) {
        // `fieldOf` also holds -1 for ignored columns, so the field's index is not its column. For
        // "email,class,phone,phone" it is 0, -1, 1 at the fourth cell; the twin has index 1, found
        // at position 2, and the message says column 3.
        std::size_t before = 0;
        while (fieldOf[before] != twin - out.fields.begin()) ++before;
        return std::unexpected(where(name, 1, c + 1) + "the column \"" + key +
                               "\" is also column " +
                               std::to_string(before + 1));
      }
      fieldOf.push_back(static_cast<long>(out.fields.size()));
      out.fields.push_back(field);
    }
  }
  // The addresses, their checks and repeats, as enrol reads them; also the
  // checks of the bytes themselves, before the rows are read here.
  auto roster = ParseRoster(csv ? std::string(view) : std::move(bytes));
  if (!roster) return std::unexpected(name + ": " + roster.error());
  out.roster = std::move(*roster);
  if (!csv) return out;

  // Views into `text` stay put: it is reserved at the size of the whole.
  out.text.reserve(view.size());
  CsvReader reader(view);
  std::vector<std::string> cells;
  (void)reader.Next(cells);  // the header
  for (;;) {
    auto more = reader.Next(cells);
    if (!more) return std::unexpected(name + ": " + more.error());
    if (!*more) break;
    // Blank rows are skipped before the e-mail check, which would fail on them.
    if (std::ranges::all_of(cells, [](const std::string& c) {
          return TrimmedOf(c, kRosterSpace).empty();
        })) {
      continue;
    }
    // Each row takes as many slots as there are used fields. With three fields the second row
    // starts at 3, and its field f is at 3 + f.
    UserRoster::Row row{reader.line(), out.cells.size()};
    out.cells.resize(out.cells.size() + out.fields.size());
    for (std::size_t c = 0; c < fieldOf.size(); ++c) {
      if (fieldOf[c] < 0) continue;
      const UserField& field = *out.fields[fieldOf[c]];
      // A row shorter than the header reads as if its missing cells were empty; cells beyond the
      // header are not looked at.
      const std::string_view cell =
          c < cells.size() ? TrimmedOf(cells[c], kRosterSpace) : "";
      if (field.text == &User::Email && cell.empty()) {
        return std::unexpected(where(name, row.line, c + 1) +
                               "this row has no email");
      }
      std::string_view kept = cell;
      if (field.flag != nullptr && !cell.empty()) {
        const auto flag = ParseFlag(cell);
        if (!flag) {
          return std::unexpected(
              where(name, row.line, c + 1) + std::string(field.key) +
              " is true or false, not \"" + std::string(cell) + "\"");
        }
        // false leaves the flag out, as an empty cell does.
        kept = *flag ? "true" : "";
      }
      // `kept` is the cell itself or, for a flag, "true" or nothing, so it never takes more room
      // than the cell did.
      const std::size_t at = out.text.size();
      out.text.append(kept);
      out.cells[row.first + static_cast<std::size_t>(fieldOf[c])] =
          std::string_view(out.text).substr(at, kept.size());
    }
    out.rows.push_back(row);
  }
  return out;
}

std::expected<UserRoster, std::string> ReadUserRoster(const std::string& path) {
  auto bytes = ReadRosterBytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  return ParseUserRoster(std::move(*bytes), RosterName(path));
}

User UserRecord(const UserRoster& roster, const RosterEntry& entry) {
  User u;
  u.Email = std::string(entry.email());
  const auto row = std::ranges::lower_bound(roster.rows, entry.line(), {},
                                            &UserRoster::Row::line);
  if (row == roster.rows.end() || row->line != entry.line()) return u;
  for (std::size_t f = 0; f < roster.fields.size(); ++f) {
    const UserField& field = *roster.fields[f];
    const std::string_view cell = roster.cells[row->first + f];
    if (field.text == &User::Email || cell.empty()) continue;
    if (field.text != nullptr) {
      u.*field.text = std::string(cell);
    } else {
      u.*field.flag = true;
    }
  }
  return u;
}

}  // namespace ravlo::cli
