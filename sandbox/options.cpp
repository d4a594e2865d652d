/*
 * Turns the command line and one environment variable into an Options value or an error for the
 * user. ParseOptions walks the arguments first, and only then checks the required files and reads
 * the token, so a mistyped option is reported before the token file is opened. An empty error text
 * means that --help was given.
 */
#include "options.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace sandbox {
namespace {

// Accepts the text only if all of it is a number from 0 to `max`, and leaves `out` untouched
// otherwise. With a maximum of 65535, "8080" passes, while "80x", "-1", "70000" and an empty text
// fail.
template <typename T>
bool ParseNumber(std::string_view text, T& out, T max) {
  T value{};
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < T{} ||
      value > max) {
    return false;
  }
  out = value;
  return true;
}

// Without this, the newline that usually ends a text file would become part of the token.
std::string TrimLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' ||
                        s.back() == ' ' || s.back() == '\t')) {
    s.pop_back();
  }
  return s;
}

}  // namespace

const char* Usage() {
  return "usage: ravlo-sandbox --cert FILE --key FILE [--address ADDR] "
         "[--port N]\n"
         "                     [--token-file FILE] [--seed FILE] [--users N] "
         "[--script FILE] [--log] [--log-entries N]\n"
         "                     [--watch-stdin]\n"
         "The API token is read from --token-file or RAVLO_SANDBOX_TOKEN.\n";
}

std::expected<std::string, std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(path + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::expected<Options, std::string> ParseOptions(int argc, char** argv) {
  Options o;
  std::string token_file;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--log") {
      o.log = true;
      continue;
    }
    if (arg == "--watch-stdin") {
      o.watch_stdin = true;
      continue;
    }
    if (arg == "--help") return std::unexpected(std::string());
    // The options without a value are dealt with above, so an unknown option in last place is
    // reported here as lacking a value.
    if (i + 1 >= argc) {
      return std::unexpected(std::string(arg) + ": a value is missing");
    }
    std::string value = argv[++i];
    if (arg == "--address") {
      o.address = value;
    } else if (arg == "--port") {
      if (!ParseNumber(value, o.port, 65535)) {
        return std::unexpected("--port: not a port number");
      }
    } else if (arg == "--cert") {
      o.cert_file = value;
    } else if (arg == "--key") {
      o.key_file = value;
    } else if (arg == "--token-file") {
      token_file = value;
    } else if (arg == "--seed") {
      o.seed_file = value;
    } else if (arg == "--users") {
      if (!ParseNumber<std::size_t>(value, o.users, 10'000'000)) {
        return std::unexpected("--users: not a count");
      }
    } else if (arg == "--log-entries") {
      if (!ParseNumber<std::size_t>(value, o.log_entries, 100'000'000)) {
        return std::unexpected("--log-entries: not a count");
      }
    } else if (arg == "--script") {
      o.script_file = value;
    } else {
      return std::unexpected(std::string(arg) + ": unknown option");
    }
  }
  if (o.cert_file.empty() || o.key_file.empty()) {
    return std::unexpected("--cert and --key are required");
  }
  // The file wins over the environment, and only its text is trimmed; the variable is taken as it
  // is.
  if (!token_file.empty()) {
    auto text = ReadWholeFile(token_file);
    if (!text) return std::unexpected("--token-file " + text.error());
    o.token = TrimLineEnd(*text);
  } else if (const char* env = std::getenv("RAVLO_SANDBOX_TOKEN")) {
    o.token = env;
  }
  // Also catches a token file that holds nothing but blanks and line ends.
  if (o.token.empty()) {
    return std::unexpected(
        "no token: give --token-file FILE or set RAVLO_SANDBOX_TOKEN");
  }
  return o;
}

}  // namespace sandbox
