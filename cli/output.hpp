// The console of `ravlo`: result lines on standard output, messages, the
// request trace and the progress line on standard error. Every write goes
// through here, under a lock for each stream, so that lines from several
// threads never mix and the progress line is cleared before anything else
// is written; a line stuck on a full standard output holds up no message.
//
// Lines are written straight to the descriptors, each in one write where
// the descriptor takes it, so nothing waits in a buffer when the process
// ends at once.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace ravlo::cli {

class Output {
 public:
  // `progress`: whether a progress line may be drawn on `err` (only a
  // terminal gets one).
  Output(std::FILE* out, std::FILE* err, bool progress);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // A line on standard output. The first that cannot be written is told on
  // standard error, once ("cannot write to standard output: ..."); from
  // then on nothing more is written there.
  void Out(std::string_view line);
  // A line on standard error.
  void Err(std::string_view line);
  // The same, but only if no other line is being written there: false,
  // with nothing written, when one is.
  [[nodiscard]] bool TryErr(std::string_view line);
  // Draws `text` as the progress line, in place of the last one; nothing
  // when there is no terminal or another line is being written.
  void Progress(std::string_view text);
  // Removes the progress line.
  void ClearProgress();

  [[nodiscard]] bool progressShown() const { return progress_; }
  // Whether a write to standard output has failed.
  [[nodiscard]] bool outFailed() const { return outFailed_.load(); }

  // The last words of a process about to end at once: nothing else is
  // written from here on, and this never waits. `out` goes to standard
  // output if no line is being written there and it takes the whole line
  // without blocking; otherwise `err` goes to standard error the same way.
  // Either may be empty.
  void LastWords(std::string_view out, std::string_view err);

 private:
  enum Stream : unsigned { kOut = 1, kErr = 2 };

  // Marks a line to `stream` begun; false when the last words were.
  bool begin(Stream stream);
  void end(Stream stream);
  // These hold errMu_.
  void clearLocked();
  void errLocked(std::string_view line);

  int out_;
  int err_;
  bool progress_;
  std::atomic<bool> drawn_ = false;
  std::atomic<bool> outFailed_ = false;
  // The streams a line is being written to (kOut, kErr), and kClosed once
  // the last words have begun: a writer and the last words each learn from
  // the one atomic whether the other came first.
  static constexpr unsigned kClosed = 4;
  std::atomic<unsigned> busy_ = 0;
  std::mutex outMu_;  // taken before errMu_ where both are
  std::mutex errMu_;
};

// Whether `f` is a terminal.
[[nodiscard]] bool IsTerminal(std::FILE* f);

}  // namespace ravlo::cli
