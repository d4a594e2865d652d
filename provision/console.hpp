// The console of a run: where the report goes and where the answer comes
// from. Passed in, so a test can run the steps on its own streams.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ravlo::provision {

struct Console {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* in = stdin;

  // `text` and a line feed on standard output.
  void line(std::string_view text) const;
  // Everything written to standard output is shown before what follows.
  void flush() const;
};

// The first word of the next line of `in`: spaces and tabs before it are
// skipped, the word ends at white space (a carriage return included), the
// rest of the line is ignored. Empty for an empty line, the end of input or a
// read failure.
[[nodiscard]] std::string ReadAnswer(std::FILE* in);

}  // namespace ravlo::provision
