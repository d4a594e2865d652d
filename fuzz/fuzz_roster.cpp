// The roster reader and its CSV records, on any bytes:
// - every CSV record, written back with each field quoted, reads back the
//   same, and the reader always ends;
// - the text check fed the bytes in pieces (their sizes taken from the
//   input's own bytes) fails exactly where the check of the whole does;
// - a roster read holds each address once (ignoring ASCII letter case), in
//   order of line, with its own verdict, viewing the roster's own buffer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "cli/csv.hpp"
#include "cli/roster.hpp"
#include "ravlo/ravlo.hpp"
#include "shared/ascii.hpp"

namespace {

using ravlo::cli::CsvReader;

std::string quoted(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : fields[i]) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void csvRoundTrip(std::string_view text) {
  CsvReader csv(text);
  std::vector<std::string> fields;
  std::vector<std::string> again;
  std::size_t line = 0;
  for (;;) {
    auto more = csv.Next(fields);
    if (!more || !*more) return;
    FUZZ_CHECK(csv.line() > line, "a record does not start on a later line");
    line = csv.line();
    const std::string written = quoted(fields);
    CsvReader back(written);
    auto read = back.Next(again);
    FUZZ_CHECK(read && *read && again == fields,
               "a record written back quoted reads differently");
  }
}

void checkInPieces(std::string_view bytes) {
  const auto whole = ravlo::cli::RosterTextCheck().More(bytes, true);
  ravlo::cli::RosterTextCheck pieces;
  std::expected<void, std::string> got;
  std::size_t read = 0;
  while (got && read < bytes.size()) {
    read += 1 + static_cast<unsigned char>(bytes[read]) % 7;
    if (read > bytes.size()) read = bytes.size();
    got = pieces.More(bytes.substr(0, read), false);
  }
  if (got) got = pieces.More(bytes, true);
  FUZZ_CHECK(got.has_value() == whole.has_value() &&
                 (got || got.error() == whole.error()),
             "the check in pieces and the check of the whole disagree");
}

void rosterHolds(std::string_view bytes) {
  auto roster = ravlo::cli::ParseRoster(std::string(bytes));
  if (!roster) return;
  const std::string& text = *roster->text;
  std::size_t line = 0;
  for (std::size_t i = 0; i < roster->entries.size(); ++i) {
    const auto& e = roster->entries[i];
    FUZZ_CHECK(e.line() > line, "entries are not in order of line");
    line = e.line();
    if (e.email().empty()) {
      FUZZ_CHECK(e.invalid() != nullptr, "an empty address passes");
      continue;
    }
    FUZZ_CHECK(
        e.email().data() >= text.data() &&
            e.email().data() + e.email().size() <= text.data() + text.size(),
        "an address is not in the roster's own buffer");
    FUZZ_CHECK((e.invalid() == nullptr) == ravlo::IsEmailValid(e.email()),
               "an address has the wrong verdict");
    for (std::size_t j = 0; j < i; ++j) {
      FUZZ_CHECK(!ravlo::internal::EqualsIgnoringCase(
                     e.email(), roster->entries[j].email()),
                 "an address is kept twice");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  csvRoundTrip(bytes);
  checkInPieces(bytes);
  rosterHolds(bytes);
  return 0;
}
