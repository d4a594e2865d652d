// The sandbox's command line. The token is a secret and so never an
// argument: it comes from --token-file or RAVLO_SANDBOX_TOKEN.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace sandbox {

struct Options {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string cert_file;
  std::string key_file;
  std::string token;
  std::string seed_file;    // empty: the built-in demo records
  std::size_t users = 0;    // generated users added to the seed
  std::string script_file;  // scripted answers
  bool log = false;         // one line per request on standard error
  // The most entries the stats' request log keeps (the latest); the counts
  // are whole whatever this is.
  std::size_t log_entries = 100'000;
  bool watch_stdin = false;  // stop when standard input reaches its end
};

// Reads the arguments and the token; the error is one line for the user.
[[nodiscard]] std::expected<Options, std::string> ParseOptions(int argc,
                                                               char** argv);

[[nodiscard]] const char* Usage();

// A whole file; nullopt-like empty expected error when it can't be read.
[[nodiscard]] std::expected<std::string, std::string> ReadWholeFile(
    const std::string& path);

}  // namespace sandbox
