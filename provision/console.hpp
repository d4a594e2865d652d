// The console of a run: the report on standard output, failure lines on
// standard error, the operator's answer from standard input. Passed in, so a
// test can run the steps on its own streams.
//
// Everything written goes through TerminalSafe: the report carries the
// server's identifiers, status texts and bodies. Each write is flushed, so a
// report that cannot be written is known before the next request is sent.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ravlo::provision {

class Console {
 public:
  Console(std::FILE* out, std::FILE* err, std::FILE* in)
      : out_(out), err_(err), in_(in) {}

  // `text` and a line feed on standard output.
  void line(std::string_view text);
  // `text` on standard output with no line feed: what the client prints.
  void print(std::string_view text);
  // `text` and a line feed on standard error.
  void errorLine(std::string_view text);
  // ReadAnswer of standard input.
  [[nodiscard]] std::string answer();

  // Whether writing to standard output has failed. The first failure is
  // told on standard error, once ("cannot write to standard output: ...");
  // after it nothing more is written there and the run ends before its next
  // request.
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  void write(std::string_view safe);

  std::FILE* out_;
  std::FILE* err_;
  std::FILE* in_;
  bool failed_ = false;
};

// The first word of the next line of `in`: spaces and tabs before it are
// skipped, the word ends at white space (a carriage return included), the
// rest of the line is ignored. Empty for an empty line, the end of input or a
// read failure. Only the first 65 bytes of a longer word are kept: enough to
// tell it from any short answer.
[[nodiscard]] std::string ReadAnswer(std::FILE* in);

}  // namespace ravlo::provision
