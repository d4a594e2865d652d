// A small file read whole, with a cap on its size: the key files of a run and
// the roster of `ravlo enrol`.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace ravlo::provision {

// Why a bounded read gave no bytes.
struct ReadFailure {
  enum class Why { kDirectory, kTooLong, kRefused, kError };
  Why why = Why::kError;
  int error = 0;  // errno, for kError
};

// All that `fd` gives, byte for byte. Plain read(2) to its end, so that a
// pipe such as <(command) is read like a file; a directory is refused, and
// so is anything longer than `limit` (of which no more than limit + 1 bytes
// are read). A regular file is read into a buffer of its size, so that it
// costs no more than that. After each read, `accept` (when given) is shown
// the bytes so far; false stops the read (kRefused). The caller opens and
// closes `fd`.
[[nodiscard]] std::expected<std::string, ReadFailure> ReadBounded(
    int fd, std::size_t limit,
    const std::function<bool(std::string_view)>& accept = {});

// The words for a failed read: the caller's own for a directory, for bytes
// past the limit and for a refusal (when it gave an `accept`); otherwise
// `unreadable` followed by the system's reason.
struct ReadFailureTexts {
  std::string_view directory;
  std::string_view tooLong;
  std::string_view unreadable = "";
  std::string_view refused = "";
};
[[nodiscard]] std::string FailureText(const ReadFailure& f,
                                      const ReadFailureTexts& texts);

}  // namespace ravlo::provision
