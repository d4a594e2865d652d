/*
 * Escapes first, then overwrites each remaining line feed or tab with one space in place.
 */
#include "cli/screen_text.hpp"

#include "provision/terminal_text.hpp"

namespace ravlo::cli {

std::string OneLine(std::string_view text) {
  std::string out = provision::TerminalSafe(text);
  for (char& c : out) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return out;
}

}  // namespace ravlo::cli
