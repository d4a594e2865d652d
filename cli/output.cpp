#include "cli/output.hpp"

#include <unistd.h>

#include <chrono>

namespace ravlo::cli {
namespace {

// Carriage return and erase-line: back over the progress line, blanking it.
constexpr const char* kEraseLine = "\r\x1b[K";

void writeLine(std::FILE* f, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

}  // namespace

bool IsTerminal(std::FILE* f) { return isatty(fileno(f)) == 1; }

Output::Output(std::FILE* out, std::FILE* err, bool progress)
    : out_(out), err_(err), progress_(progress) {}

void Output::clearLocked() {
  if (!drawn_) return;
  std::fputs(kEraseLine, err_);
  std::fflush(err_);
  drawn_ = false;
}

void Output::OutLocked(std::string_view line) {
  clearLocked();
  writeLine(out_, line);
}

void Output::ErrLocked(std::string_view line) {
  clearLocked();
  writeLine(err_, line);
}

void Output::Out(std::string_view line) {
  std::lock_guard lock(mu_);
  OutLocked(line);
}

void Output::Err(std::string_view line) {
  std::lock_guard lock(mu_);
  ErrLocked(line);
}

void Output::Progress(std::string_view text) {
  if (!progress_) return;
  std::lock_guard lock(mu_);
  // Erased and drawn again in place; the cursor stays at its end so that
  // nothing else lands inside it.
  std::fputs(kEraseLine, err_);
  std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
  drawn_ = true;
}

void Output::ClearProgress() {
  std::lock_guard lock(mu_);
  clearLocked();
}

std::unique_lock<std::timed_mutex> Output::TryLock(int ms) {
  std::unique_lock lock(mu_, std::defer_lock);
  (void)lock.try_lock_for(std::chrono::milliseconds(ms));
  return lock;
}

}  // namespace ravlo::cli
