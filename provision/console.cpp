#include "provision/console.hpp"

#include <string>

namespace ravlo::provision {

void Console::line(std::string_view text) const {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

void Console::flush() const { std::fflush(out); }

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
