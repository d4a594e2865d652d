// The roster of an enrolment: the addresses to enrol, each with its line.
//
// Either one address a line (blank lines and lines beginning with "#"
// skipped, white space around an address trimmed), or CSV whose first line
// has a field "email" (letter case ignored): then that column of every
// later record. A byte-order mark and CRLF line ends are accepted either
// way. An address repeated (letter case ignored) is kept once and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravlo::cli {

// 16 bytes: at 100,000 addresses the entries cost about what their text
// does, and that is most of a run's memory besides the connections.
class RosterEntry {
 public:
  // Why a line gives no address to enrol.
  enum class Flaw : std::uint8_t {
    kNone,
    kNotAnAddress,
    kNoEmailField,
    kEmptyEmailField,
  };

  RosterEntry() = default;
  // `email` views the roster's own text; `line` counts from 1 (0 is no
  // line) and fits 32 bits, as the roster's size cap keeps every line.
  RosterEntry(std::string_view email, std::size_t line, Flaw flaw)
      : data_(email.data()),
        line_(static_cast<std::uint32_t>(line)),
        size_(static_cast<std::uint32_t>(email.size())),
        flaw_(static_cast<std::uint32_t>(flaw)) {}

  [[nodiscard]] std::string_view email() const { return {data_, size_}; }
  // The 1-based line of the roster.
  [[nodiscard]] std::size_t line() const { return line_; }
  // nullptr when the address passes the e-mail check; otherwise why not.
  [[nodiscard]] const char* invalid() const;

 private:
  const char* data_ = nullptr;
  std::uint32_t line_ = 0;
  std::uint32_t size_ : 30 = 0;  // a field is never longer than the roster
  std::uint32_t flaw_ : 2 = 0;
};

// 100,000 addresses cost little more than their text: the entries view one
// buffer that the roster owns (the file's own bytes, the addresses of a CSV
// copied to its front), so a Roster moves but is never copied.
struct Roster {
  std::vector<RosterEntry> entries;  // first occurrences, in roster order
  std::size_t duplicates = 0;
  std::unique_ptr<const std::string> text;
};

// Blanks around a field or a line, the CR of a CRLF line included.
inline constexpr std::string_view kRosterSpace = " \t\r\f\v";

// The longest line a roster may have.
inline constexpr std::size_t kMaxRosterLine = 64 * 1024;

// The check that a roster's bytes are text, fed them as they are read, so
// that a file that is no roster (/dev/zero, /dev/urandom) fails at its first
// refused byte rather than at the size cap. However the bytes are split
// between calls, it fails where the check of the whole text does.
class RosterTextCheck {
 public:
  // Checks what `text`, the bytes read so far, adds to those checked
  // before; `whole` when no more will come. Fails naming the line.
  [[nodiscard]] std::expected<void, std::string> More(std::string_view text,
                                                      bool whole);

 private:
  [[nodiscard]] std::expected<void, std::string> lineEnds() const;

  bool started_ = false;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t lineStart_ = 0;
};

// Reads a roster from its bytes. Fails with a text naming the line when the
// bytes are not text, a line is longer than kMaxRosterLine, the first line
// has several fields but none "email", or the CSV is malformed.
[[nodiscard]] std::expected<Roster, std::string> ParseRoster(std::string bytes);

// Reads the roster file at `path` ("-" for standard input). Failures name
// the file: "roster.csv: line 3: ..." or "roster.csv: is a directory".
[[nodiscard]] std::expected<Roster, std::string> ReadRoster(
    const std::string& path);

// The bytes of the roster file at `path`, read as ReadRoster reads them;
// failures name the file.
[[nodiscard]] std::expected<std::string, std::string> ReadRosterBytes(
    const std::string& path);
// How failures name the roster at `path`: the path, or "standard input".
[[nodiscard]] std::string RosterName(const std::string& path);

}  // namespace ravlo::cli
