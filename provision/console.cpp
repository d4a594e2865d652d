/*
 * Sends a run's text to its streams and takes one-word answers. line and print meet in write,
 * which expects text already passed through TerminalSafe and drops it once failed_ is set.
 */
#include "provision/console.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "provision/terminal_text.hpp"

namespace ravlo::provision {

void Console::line(std::string_view text) {
  std::string safe = TerminalSafe(text);
  safe += '\n';
  write(safe);
}

void Console::print(std::string_view text) { write(TerminalSafe(text)); }

void Console::write(std::string_view safe) {
  if (failed_) return;
  // Cleared so that an old value is not taken for this failure; EIO stands in when the library
  // sets none.
  errno = 0;
  if (std::fwrite(safe.data(), 1, safe.size(), out_) == safe.size() &&
      std::fflush(out_) == 0) {
    return;
  }
  const int err = errno != 0 ? errno : EIO;
  failed_ = true;
  errorLine(std::string("cannot write to standard output: ") +
            std::strerror(err));
}

void Console::errorLine(std::string_view text) {
  std::string safe = TerminalSafe(text);
  safe += '\n';
  std::fwrite(safe.data(), 1, safe.size(), err_);
  std::fflush(err_);
}

std::string Console::answer() { return ReadAnswer(in_); }

std::string ReadAnswer(std::FILE* in) {
  // Only the first word counts, so a long line is consumed without being
  // kept: no answer longer than this can be a yes.
  constexpr std::size_t kLongest = 64;
  std::string word;
  bool started = false;
  bool ended = false;
  for (int c = std::getc(in); c != EOF && c != '\n'; c = std::getc(in)) {
    const bool space =
        c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    // Keeps reading to the line's end, so the next answer starts on a fresh line: "  Y es" gives Y
    // and leaves nothing behind.
    if (ended) continue;
    if (space) {
      ended = started;
      continue;
    }
    started = true;
    if (word.size() <= kLongest) word += static_cast<char>(c);
  }
  return word;
}

}  // namespace ravlo::provision
