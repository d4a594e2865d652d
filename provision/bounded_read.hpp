// A small file read whole, with a cap on its size: the key files of a run and
// the roster of `ravlo enrol`.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace ravlo::provision {

// Why a bounded read gave no bytes.
struct ReadFailure {
  enum class Why { kDirectory, kTooLong, kError };
  Why why = Why::kError;
  int error = 0;  // errno, for kError
};

// All that `fd` gives, byte for byte. Plain read(2) to its end, so that a
// pipe such as <(command) is read like a file; a directory is refused, and
// so is anything longer than `limit` (of which no more than limit + 1 bytes
// are read). The caller opens and closes `fd`.
[[nodiscard]] std::expected<std::string, ReadFailure> ReadBounded(
    int fd, std::size_t limit);

}  // namespace ravlo::provision
