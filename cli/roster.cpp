#include "cli/roster.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "cli/csv.hpp"
#include "internal/text/ascii.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {
namespace {

using internal::AsciiLower;
using internal::EqualsIgnoringCase;

// Far above any roster (100,000 addresses are ~3 MB); the cap keeps a wrong
// file from filling memory.
constexpr std::size_t kMaxRosterBytes = 256 * 1024 * 1024;

std::string lineError(std::size_t line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

// Bytes that no text file holds: NUL and the control characters other
// than tab, line feed, carriage return and form feed.
bool isBinary(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') ||
         c == 0x7f;
}

std::expected<void, std::string> checkText(std::string_view bytes) {
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\n') {
      if (i - lineStart > kMaxRosterLine) {
        return std::unexpected(lineError(
            line, "longer than " + std::to_string(kMaxRosterLine) + " bytes"));
      }
      ++line;
      lineStart = i + 1;
    } else if (isBinary(static_cast<unsigned char>(bytes[i]))) {
      return std::unexpected(
          lineError(line, "not text (a control byte); is this a roster?"));
    }
  }
  return {};
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\f\v";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

struct FoldedHash {
  const std::vector<RosterEntry>* entries;
  std::size_t operator()(std::size_t i) const {
    std::size_t h = 14695981039346656037ull;
    for (char c : (*entries)[i].email) {
      h = (h ^ static_cast<unsigned char>(AsciiLower(c))) * 1099511628211ull;
    }
    return h;
  }
};
struct FoldedEqual {
  const std::vector<RosterEntry>* entries;
  bool operator()(std::size_t a, std::size_t b) const {
    return EqualsIgnoringCase((*entries)[a].email, (*entries)[b].email);
  }
};

// Collects entries, dropping repeats of an address in any letter case. The
// set holds indices into the entries, so 100,000 addresses cost little more
// than their text.
class Collector {
 public:
  Collector()
      : seen_(64, FoldedHash{&roster_.entries}, FoldedEqual{&roster_.entries}) {
  }

  void add(std::string_view email, std::size_t line, std::string invalid) {
    roster_.entries.push_back({std::string(email), line, std::move(invalid)});
    if (email.empty()) return;
    if (!seen_.insert(roster_.entries.size() - 1).second) {
      roster_.entries.pop_back();
      ++roster_.duplicates;
    }
  }

  void add(std::string_view email, std::size_t line) {
    add(email, line, IsEmailValid(email) ? "" : "not an e-mail address");
  }

  Roster take() { return std::move(roster_); }

 private:
  Roster roster_;
  std::unordered_set<std::size_t, FoldedHash, FoldedEqual> seen_;
};

// The index of the "email" field of a header record, or -1.
long emailColumn(const std::vector<std::string>& header) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (EqualsIgnoringCase(trimmed(header[i]), "email")) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

std::expected<Roster, std::string> readCsv(std::string_view text,
                                           std::size_t column) {
  Collector out;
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
    for (const auto& f : fields) blank = blank && trimmed(f).empty();
    if (blank) continue;
    if (column >= fields.size()) {
      out.add("", csv.line(), "no email field on this line");
      continue;
    }
    const std::string_view email = trimmed(fields[column]);
    if (email.empty()) {
      out.add("", csv.line(), "the email field is empty");
    } else {
      out.add(email, csv.line());
    }
  }
  return out.take();
}

Roster readLines(std::string_view text) {
  Collector out;
  std::size_t line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    const std::string_view address = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (address.empty() || address.starts_with('#')) continue;
    out.add(address, line);
  }
  return out.take();
}

}  // namespace

std::expected<Roster, std::string> ParseRoster(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (auto text = checkText(bytes); !text) {
    return std::unexpected(text.error());
  }
  CsvReader first(bytes.substr(0, bytes.find('\n')));
  std::vector<std::string> header;
  // A first line that does not read as CSV is an address line like any.
  if (auto read = first.Next(header); read && *read) {
    if (const long column = emailColumn(header); column >= 0) {
      return readCsv(bytes, static_cast<std::size_t>(column));
    }
    // No address holds a comma, so this is a CSV header without the column.
    if (header.size() > 1) {
      return std::unexpected(
          lineError(1,
                    "CSV without an \"email\" column (the first line names the "
                    "columns)"));
    }
  }
  return readLines(bytes);
}

std::expected<Roster, std::string> ReadRoster(const std::string& path) {
  const bool standardInput = path.empty() || path == "-";
  const std::string name = standardInput ? "standard input" : path;
  auto fail = [&](const std::string& what) {
    return std::unexpected(name + ": " + what);
  };
  const int fd = standardInput ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!standardInput) close(fd);
    return fail("is a directory, not a roster");
  }
  std::string bytes;
  char buf[65536];
  int err = 0;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxRosterBytes) {
      err = EFBIG;
      break;
    }
  }
  if (!standardInput) close(fd);
  if (err == EFBIG) {
    return fail("larger than " + std::to_string(kMaxRosterBytes >> 20) +
                " MiB, not a roster");
  }
  if (err != 0) return fail(std::strerror(err));
  auto roster = ParseRoster(bytes);
  if (!roster) return fail(roster.error());
  return roster;
}

}  // namespace ravlo::cli
