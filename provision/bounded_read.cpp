#include "provision/bounded_read.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ravlo::provision {

std::expected<std::string, ReadFailure> ReadBounded(int fd, std::size_t limit) {
  // A directory named by mistake is told as such, not as a failed read.
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::unexpected(ReadFailure{ReadFailure::Why::kDirectory});
  }
  std::string bytes;
  char buf[65536];
  while (bytes.size() <= limit) {
    const std::size_t want = std::min(sizeof buf, limit + 1 - bytes.size());
    const ssize_t n = read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return std::unexpected(ReadFailure{ReadFailure::Why::kError, errno});
    }
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return std::unexpected(ReadFailure{ReadFailure::Why::kTooLong});
}

}  // namespace ravlo::provision
