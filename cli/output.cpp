#include "cli/output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravlo::cli {
namespace {

// Carriage return and erase-line: back over the progress line, blanking it.
constexpr std::string_view kEraseLine = "\r\x1b[K";

// All of `bytes` to `fd`, through short writes and interrupted ones; false
// with errno set when it cannot.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// `bytes` to `fd` in one write that may not block: whole, or (when the
// descriptor has no room) nothing. A pipe takes up to PIPE_BUF bytes whole
// or not at all; the last words are shorter.
bool writeNow(int fd, std::string_view bytes) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  // The flag belongs to the open file, which a parent may share; it is put
  // back before the process ends.
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if ((flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags);
  return n == static_cast<ssize_t>(bytes.size());
}

std::string withBreak(std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes += line;
  bytes += '\n';
  return bytes;
}

}  // namespace

bool IsTerminal(std::FILE* f) { return isatty(fileno(f)) == 1; }

Output::Output(std::FILE* out, std::FILE* err, bool progress)
    : out_(fileno(out)), err_(fileno(err)), progress_(progress) {
  // Whatever stdio holds (nothing, normally) goes first.
  std::fflush(out);
  std::fflush(err);
}

bool Output::begin(Stream stream) {
  return (busy_.fetch_or(stream) & kClosed) == 0;
}

void Output::end(Stream stream) {
  busy_.fetch_and(~static_cast<unsigned>(stream));
}

void Output::clearLocked() {
  if (!drawn_ || !begin(kErr)) return;
  (void)writeAll(err_, kEraseLine);
  end(kErr);
  drawn_ = false;
}

void Output::errLocked(std::string_view line) {
  clearLocked();
  if (!begin(kErr)) return;
  (void)writeAll(err_, withBreak(line));
  end(kErr);
}

void Output::Out(std::string_view line) {
  std::lock_guard out(outMu_);
  if (outFailed_) return;
  {
    // The line is marked begun before the progress line may be drawn
    // again, so that none is drawn until it ends.
    std::lock_guard err(errMu_);
    clearLocked();
    if (!begin(kOut)) return;
  }
  const bool written = writeAll(out_, withBreak(line));
  const int error = errno;
  end(kOut);
  if (written) return;
  outFailed_ = true;
  Err(std::string("ravlo: cannot write to standard output: ") +
      std::strerror(error));
}

void Output::Err(std::string_view line) {
  std::lock_guard lock(errMu_);
  errLocked(line);
}

bool Output::TryErr(std::string_view line) {
  std::unique_lock lock(errMu_, std::try_to_lock);
  if (!lock) return false;
  errLocked(line);
  return true;
}

void Output::Progress(std::string_view text) {
  if (!progress_) return;
  std::unique_lock lock(errMu_, std::try_to_lock);
  if (!lock || (busy_.load() & kOut) != 0 || !begin(kErr)) return;
  // Erased and drawn again in place, in one write; the cursor stays at its
  // end so that nothing else lands inside it.
  std::string bytes(kEraseLine);
  bytes += text;
  (void)writeAll(err_, bytes);
  end(kErr);
  drawn_ = true;
}

void Output::ClearProgress() {
  std::lock_guard lock(errMu_);
  clearLocked();
}

void Output::LastWords(std::string_view out, std::string_view err) {
  // Not under the lock: a writer may hold it while it blocks. From here on
  // no writer starts a line, and a line begun before is left alone.
  const unsigned busy = busy_.fetch_or(kClosed);
  if (!out.empty() && (busy & kOut) == 0 && !outFailed_ &&
      writeNow(out_, withBreak(out))) {
    return;
  }
  if (err.empty() || (busy & kErr) != 0) return;
  std::string bytes = drawn_ ? std::string(kEraseLine) : std::string();
  bytes += err;
  bytes += '\n';
  (void)writeNow(err_, bytes);
}

}  // namespace ravlo::cli
