/*
 * Reads a descriptor to its end into one string, enlarging the buffer as needed and stopping early
 * at the limit, at a refusal or at an error. ReadBounded reports the cause as a ReadFailure, which
 * FailureText turns into words.
 */
#include "provision/bounded_read.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ravlo::provision {

std::expected<std::string, ReadFailure> ReadBounded(
    int fd, std::size_t limit,
    const std::function<bool(std::string_view)>& accept) {
  // A directory named by mistake is told as such, not as a failed read.
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    return std::unexpected(ReadFailure{ReadFailure::Why::kDirectory});
  }
  // Reads of this size keep a refusal early for what never ends.
  constexpr std::size_t kRead = std::size_t{1} << 20;
  std::string bytes;
  // One byte over the size, to see the end without growing.
  if (known && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), limit) + 1);
  }
  // With a limit of 10, 10 bytes still go round once more to meet the end, while an 11th leaves
  // the loop as kTooLong.
  while (bytes.size() <= limit) {
    const std::size_t have = bytes.size();
    if (have == bytes.capacity()) bytes.reserve(std::max(2 * have, kRead));
    // Never 0, since the buffer has room and have is at most limit; a read of 0 bytes would look
    // like the end.
    const std::size_t want =
        std::min({kRead, bytes.capacity() - have, limit + 1 - have});
    bytes.resize(have + want);
    const ssize_t n = read(fd, bytes.data() + have, want);
    // Saved before resize can change errno.
    const int error = errno;
    // Drops the part that read left unfilled; a failed read counts as 0, so a retry after EINTR
    // keeps the earlier bytes.
    bytes.resize(have + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) {
      return std::unexpected(ReadFailure{ReadFailure::Why::kError, error});
    }
    if (n == 0) return bytes;
    if (accept && !accept(bytes)) {
      return std::unexpected(ReadFailure{ReadFailure::Why::kRefused});
    }
  }
  return std::unexpected(ReadFailure{ReadFailure::Why::kTooLong});
}

std::string FailureText(const ReadFailure& f, const ReadFailureTexts& texts) {
  switch (f.why) {
    case ReadFailure::Why::kDirectory:
      return std::string(texts.directory);
    case ReadFailure::Why::kTooLong:
      return std::string(texts.tooLong);
    case ReadFailure::Why::kRefused:
      if (!texts.refused.empty()) return std::string(texts.refused);
      break;
    case ReadFailure::Why::kError:
      break;
  }
  return std::string(texts.unreadable) + std::strerror(f.error);
}

}  // namespace ravlo::provision
