/*
 * Reads a file whole, up to a limit, once its mode shows that it is its owner's alone. Failures
 * come back as one message that starts with the path; dropping the final line break is left to a
 * separate call of TokenOf.
 */
#include "cli/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "provision/bounded_read.hpp"

namespace ravlo::cli {

std::expected<std::string, std::string> ReadPrivateFile(const std::string& path,
                                                        std::size_t limit,
                                                        const char* holds) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::unexpected(path +
                           ": cannot read the file: " + std::strerror(errno));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    close(fd);
    return std::unexpected(path + ": " + std::strerror(err));
  }
  // Checked on the file opened, so a rename in between cannot slip past.
  if (!S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0) {
    close(fd);
    char mode[8];
    // Mode 0644 is refused, as 0644 & 077 is 044, and shows as "0644".
    std::snprintf(mode, sizeof mode, "%04o",
                  static_cast<unsigned>(st.st_mode & 07777));
    return std::unexpected(path + ": others may read or change it (mode " +
                           mode + "), and it " + "holds " + holds +
                           ", so it is not used; make it yours alone: chmod " +
                           "600 " + path);
  }
  // A directory skips the mode test, so that it is refused as a directory and not with advice to
  // chmod it.
  auto bytes = provision::ReadBounded(fd, limit);
  close(fd);
  if (bytes) return std::move(*bytes);
  const std::string tooLong =
      "is longer than " + std::to_string(limit / 1024) + " KiB";
  return std::unexpected(
      path + ": " +
      provision::FailureText(bytes.error(),
                             {.directory = "is a directory",
                              .tooLong = tooLong,
                              .unreadable = "cannot read the file: "}));
}

std::string TokenOf(std::string text) {
  // Tested before the bare "\n", which would match too and leave the "\r" in the token.
  if (text.ends_with("\r\n")) {
    text.resize(text.size() - 2);
  } else if (text.ends_with('\n')) {
    text.pop_back();
  }
  return text;
}

}  // namespace ravlo::cli
