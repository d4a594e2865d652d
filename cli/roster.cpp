#include "cli/roster.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "cli/csv.hpp"
#include "provision/bounded_read.hpp"
#include "ravlo/ravlo.hpp"
#include "shared/ascii.hpp"

namespace ravlo::cli {
namespace {

using internal::AsciiLower;
using internal::EqualsIgnoringCase;
using internal::TrimmedOf;

// Far above any roster (100,000 addresses are ~3 MB); the cap keeps a wrong
// file from filling memory.
constexpr std::size_t kMaxRosterBytes = 256 * 1024 * 1024;

// Bytes that no text file holds: NUL and the control characters other
// than tab, line feed, carriage return and form feed.
bool isBinary(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ||
         c == 0x7f;
}

constexpr std::string_view kSpace = kRosterSpace;

using Flaw = RosterEntry::Flaw;

// What RosterEntry keeps in 32 and 30 bits.
static_assert(kMaxRosterBytes < (std::size_t{1} << 30));

// Collects entries; Take() drops the repeats of an address in any letter
// case, keeping the first. Sorting indices, rather than a hash set of the
// addresses, keeps the memory to four bytes an address.
class Collector {
 public:
  // Room for `most` entries at once: a large roster's entries, grown by
  // doubling, would peak at up to three times what they need.
  void reserve(std::size_t most) { roster_.entries.reserve(most); }
  void add(std::string_view email, std::size_t line, Flaw flaw) {
    roster_.entries.emplace_back(email, line, flaw);
  }
  void add(std::string_view email, std::size_t line) {
    add(email, line, IsEmailValid(email) ? Flaw::kNone : Flaw::kNotAnAddress);
  }

  Roster take(std::unique_ptr<const std::string> text) {
    std::vector<RosterEntry>& entries = roster_.entries;
    std::vector<std::uint32_t> order;
    order.reserve(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].email().empty()) order.push_back(i);
    }
    auto folded = [](std::string_view a, std::string_view b) {
      return std::lexicographical_compare(
          a.begin(), a.end(), b.begin(), b.end(),
          [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) {
                       return folded(entries[a].email(), entries[b].email());
                     });
    // A repeat is cleared (no line) and dropped below; so the address it
    // repeats is kept aside.
    std::string_view first;
    for (std::size_t i = 0; i < order.size(); ++i) {
      RosterEntry& e = entries[order[i]];
      if (i > 0 && EqualsIgnoringCase(first, e.email())) {
        e = RosterEntry();
      } else {
        first = e.email();
      }
    }
    const auto repeats =
        std::remove_if(entries.begin(), entries.end(),
                       [](const RosterEntry& e) { return e.line() == 0; });
    roster_.duplicates = static_cast<std::size_t>(entries.end() - repeats);
    entries.erase(repeats, entries.end());
    // A copy costs both at once, so only a roster mostly of repeats,
    // comments or blank lines is given a smaller one.
    if (entries.size() < entries.capacity() / 2) entries.shrink_to_fit();
    roster_.text = std::move(text);
    return std::move(roster_);
  }

 private:
  Roster roster_;
};

// The index of the "email" field of a header record, or -1. Two such fields
// are refused: which one holds the addresses is not for the reader to guess.
std::expected<long, std::string> emailColumn(
    const std::vector<std::string>& header) {
  long found = -1;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (!EqualsIgnoringCase(TrimmedOf(header[i], kSpace), "email")) continue;
    if (found >= 0) {
      const auto field = [&](std::size_t at) {
        return "field " + std::to_string(at + 1) + " (\"" +
               std::string(TrimmedOf(header[at], kSpace)) + "\")";
      };
      return std::unexpected(
          LineError(1, "two \"email\" columns, " +
                           field(static_cast<std::size_t>(found)) + " and " +
                           field(i) + "; keep one"));
    }
    found = static_cast<long>(i);
  }
  return found;
}

// An address is never longer than the record it came from, so each is
// copied to the front of the roster's own buffer, behind what the reader has
// read: the entries view that, and the roster costs its text and no copy.
std::expected<Roster, std::string> readCsv(std::unique_ptr<std::string> bytes,
                                           std::size_t skip,
                                           std::size_t column) {
  const std::string_view text = std::string_view(*bytes).substr(skip);
  char* const front = bytes->data();
  std::size_t kept = 0;
  Collector out;
  out.reserve(
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  CsvReader csv(text);
  std::vector<std::string> fields;
  if (auto header = csv.Next(fields); !header) {
    return std::unexpected(header.error());
  }
  for (;;) {
    auto more = csv.Next(fields);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    bool blank = true;
    for (const auto& f : fields) blank = blank && TrimmedOf(f, kSpace).empty();
    if (blank) continue;
    if (column >= fields.size()) {
      out.add({}, csv.line(), Flaw::kNoEmailField);
      continue;
    }
    const std::string_view email = TrimmedOf(fields[column], kSpace);
    if (email.empty()) {
      out.add({}, csv.line(), Flaw::kEmptyEmailField);
      continue;
    }
    std::memcpy(front + kept, email.data(), email.size());
    out.add({front + kept, email.size()}, csv.line());
    kept += email.size();
  }
  bytes->resize(kept);
  return out.take(std::move(bytes));
}

// The entries view the file's own bytes.
Roster readLines(std::unique_ptr<const std::string> bytes, std::size_t skip) {
  Collector out;
  std::string_view text = std::string_view(*bytes).substr(skip);
  out.reserve(
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    const std::string_view address = TrimmedOf(text.substr(0, end), kSpace);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (address.empty() || address.starts_with('#')) continue;
    out.add(address, line);
  }
  return out.take(std::move(bytes));
}

// The roster in `bytes`, which passed RosterTextCheck.
std::expected<Roster, std::string> parseChecked(std::string bytes) {
  std::string_view view = bytes;
  const std::size_t bom = view.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  view.remove_prefix(bom);
  CsvReader first(view.substr(0, view.find('\n')));
  std::vector<std::string> header;
  // A first line that does not read as CSV is an address line like any.
  if (auto read = first.Next(header); read && *read) {
    auto column = emailColumn(header);
    if (!column) return std::unexpected(column.error());
    if (*column >= 0) {
      return readCsv(std::make_unique<std::string>(std::move(bytes)), bom,
                     static_cast<std::size_t>(*column));
    }
    // No address holds a comma, so this is a CSV header without the column.
    if (header.size() > 1) {
      return std::unexpected(
          LineError(1,
                    "CSV without an \"email\" column (the first line names the "
                    "columns)"));
    }
  }
  return readLines(std::make_unique<const std::string>(std::move(bytes)), bom);
}

}  // namespace

const char* RosterEntry::invalid() const {
  // In the order of Flaw.
  static constexpr std::array<const char*, 4> kWhy = {
      nullptr, "not an e-mail address", "no email field on this line",
      "the email field is empty"};
  return kWhy[flaw_];
}

std::expected<void, std::string> RosterTextCheck::More(std::string_view text,
                                                       bool whole) {
  if (!started_) {
    // The marks are told from the first five bytes.
    if (text.size() < 5 && !whole) return {};
    started_ = true;
    at_ = lineStart_ = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // What spreadsheets save as "Unicode text".
    const std::string_view rest = text.substr(at_);
    if (rest.starts_with("\xFF\xFE") || rest.starts_with("\xFE\xFF")) {
      return std::unexpected(
          LineError(1, "UTF-16 text; save the roster as UTF-8 or ASCII"));
    }
  }
  for (; at_ < text.size(); ++at_) {
    if (text[at_] == '\n') {
      if (auto r = lineEnds(); !r) return r;
      ++line_;
      lineStart_ = at_ + 1;
    } else if (isBinary(static_cast<unsigned char>(text[at_]))) {
      return std::unexpected(
          LineError(line_, "not text (a control byte); is this a roster?"));
    }
  }
  if (whole) return lineEnds();
  return {};
}

std::expected<void, std::string> RosterTextCheck::lineEnds() const {
  if (at_ - lineStart_ > kMaxRosterLine) {
    return std::unexpected(LineError(
        line_, "longer than " + std::to_string(kMaxRosterLine) + " bytes"));
  }
  return {};
}

std::expected<Roster, std::string> ParseRoster(std::string bytes) {
  if (auto text = RosterTextCheck().More(bytes, true); !text) {
    return std::unexpected(text.error());
  }
  return parseChecked(std::move(bytes));
}

std::string RosterName(const std::string& path) {
  return path.empty() || path == "-" ? "standard input" : path;
}

std::expected<std::string, std::string> ReadRosterBytes(
    const std::string& path) {
  const bool standardInput = path.empty() || path == "-";
  const std::string name = RosterName(path);
  auto fail = [&](const std::string& what) {
    return std::unexpected(name + ": " + what);
  };
  const int fd = standardInput ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  RosterTextCheck check;
  std::string refused;
  auto bytes =
      provision::ReadBounded(fd, kMaxRosterBytes, [&](std::string_view read) {
        auto ok = check.More(read, false);
        if (!ok) refused = std::move(ok.error());
        return ok.has_value();
      });
  if (!standardInput) close(fd);
  if (bytes) {
    if (auto ok = check.More(*bytes, true); !ok) return fail(ok.error());
  }
  if (!bytes) {
    const std::string tooLong = "larger than " +
                                std::to_string(kMaxRosterBytes >> 20) +
                                " MiB, not a roster";
    return fail(provision::FailureText(
        bytes.error(), {.directory = "is a directory, not a roster",
                        .tooLong = tooLong,
                        .refused = refused}));
  }
  return std::move(*bytes);
}

std::expected<Roster, std::string> ReadRoster(const std::string& path) {
  auto bytes = ReadRosterBytes(path);
  if (!bytes) return std::unexpected(bytes.error());
  // The bytes passed the check while they were read.
  auto roster = parseChecked(std::move(*bytes));
  if (!roster) return std::unexpected(RosterName(path) + ": " + roster.error());
  return roster;
}

}  // namespace ravlo::cli
