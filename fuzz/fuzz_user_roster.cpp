// The user-roster reader on any bytes: a roster that reads has a row for
// each of its entries' lines, each row's record carries the entry's own
// address, and a flag column holds only what sends the flag ("true") or
// leaves it out (""); one that does not names the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "cli/user_roster.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto roster = ravlo::cli::ParseUserRoster(std::move(bytes), "r.csv");
  if (!roster) {
    FUZZ_CHECK(roster.error().starts_with("r.csv:"),
               "a failure does not name the roster");
    return 0;
  }
  const std::size_t width = roster->fields.size();
  FUZZ_CHECK(roster->cells.size() == roster->rows.size() * width,
             "the rows and their cells disagree");
  for (std::size_t r = 0; r < roster->rows.size(); ++r) {
    for (std::size_t f = 0; f < width; ++f) {
      if (roster->fields[f]->flag == nullptr) continue;
      const std::string_view cell = roster->cells[r * width + f];
      FUZZ_CHECK(cell.empty() || cell == "true", "a flag cell is neither");
    }
  }
  for (const auto& e : roster->roster.entries) {
    const ravlo::User u = ravlo::cli::UserRecord(*roster, e);
    FUZZ_CHECK(u.Email == e.email(), "a record has another address");
  }
  return 0;
}
