#include "provision/terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ravlo::provision {
namespace {

TEST(TerminalSafe, EscapesWhatCouldTakeOverTheScreen) {
  struct Case {
    const char* what;
    // A std::string, since a C string would end at the NUL that one case starts with.
    std::string in;
    std::string out;
  } cases[] = {
      {"printable ASCII, tab and line feed", "a ~\t{\"x\":1}\\\n",
       "a ~\t{\"x\":1}\\\n"},
      {"other UTF-8", "ø µs 日本 \xf0\x9f\x98\x80 \u00a0 \u2029",
       "ø µs 日本 \xf0\x9f\x98\x80 \u00a0 \u2029"},
      {"escape, bell, carriage return", "\x1b[31mRED\x1b[0m\a\r",
       "\\u001b[31mRED\\u001b[0m\\u0007\\u000d"},
      {"NUL, first and last C0", std::string("\0\x01\x1f", 3),
       "\\u0000\\u0001\\u001f"},
      {"DEL", "\x7f", "\\u007f"},
      {"C1 as UTF-8", "\xc2\x80 \xc2\x9b \xc2\x9f", "\\u0080 \\u009b \\u009f"},
      {"bidi overrides", "\u202a\u202e\u2066\u2069",
       "\\u202a\\u202e\\u2066\\u2069"},
      {"next to the overrides", "\u2029\u202f\u2065\u206a",
       "\u2029\u202f\u2065\u206a"},
      {"bytes that are not UTF-8", "\xff \x9b \xc0\xaf \xed\xa0\x80",
       "\\xff \\x9b \\xc0\\xaf \\xed\\xa0\\x80"},
      {"a sequence cut at the end", "ok\xe2\x80", "ok\\xe2\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TerminalSafe(c.in), c.out);
  }
}

}  // namespace
}  // namespace ravlo::provision
