// A file that only its owner may read: the token file, and the config file
// that says which token and which server.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace ravlo::cli {

// The whole of `path`, at most `limit` bytes. Refused, saying why and how to
// fix it, when its mode lets anyone but its owner read or write it (mode &
// 077), as a private key would be; a pipe such as <(command) is its
// owner's alone. `holds` says what the file holds, for that refusal: "the
// token".
[[nodiscard]] std::expected<std::string, std::string> ReadPrivateFile(
    const std::string& path, std::size_t limit, const char* holds);

// A token file's text without one final line break ("\n" or "\r\n"), so
// that `echo TOKEN > file` gives TOKEN.
[[nodiscard]] std::string TokenOf(std::string text);

}  // namespace ravlo::cli
