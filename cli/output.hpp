// The console of `ravlo`: result lines on standard output, messages, the
// request trace and the progress line on standard error. Every write goes
// through here, under one lock, so that lines from several threads never
// mix and the progress line is cleared before anything else is written.
#pragma once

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

  // A line on standard output, flushed, so scripts see each as it comes.
  void Out(std::string_view line);
  // A line on standard error.
  void Err(std::string_view line);
  // Draws `text` as the progress line, in place of the last one; nothing
  // when there is no terminal.
  void Progress(std::string_view text);
  // Removes the progress line.
  void ClearProgress();

  [[nodiscard]] bool progressShown() const { return progress_; }

  // For writes that must not wait long (the last words after a second
  // interrupt): the lock if it is free within `ms`.
  [[nodiscard]] std::unique_lock<std::timed_mutex> TryLock(int ms);
  // The writes above without taking the lock; the caller holds it.
  void OutLocked(std::string_view line);
  void ErrLocked(std::string_view line);

 private:
  void clearLocked();

  std::FILE* out_;
  std::FILE* err_;
  bool progress_;
  bool drawn_ = false;
  std::timed_mutex mu_;
};

// Whether `f` is a terminal.
[[nodiscard]] bool IsTerminal(std::FILE* f);

}  // namespace ravlo::cli
