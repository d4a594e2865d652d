// The command line of `ravlo`: noun, verb, their arguments and options.
//
//   ravlo [OPTIONS] users find TERM | users list | groups list
//         | auth-systems list | auth-systems get ID | sso ensure [--check]
//         | enrol --group NAME [--group-id ID] [--jobs N] [--check] [ROSTER]
//
// Options may come before or after the command; each command refuses the
// options it does not take.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ravlo::cli {

enum class Command {
  kHelp,
  kVersion,
  kUsersFind,
  kUsersList,
  kGroupsList,
  kAuthenticationSystemsList,
  kAuthenticationSystemsGet,
  kSignOnEnsure,
  kEnrol,
};

enum class Format { kText, kJson };

inline constexpr std::size_t kDefaultJobs = 16;
inline constexpr std::size_t kMaxJobs = 256;

struct Invocation {
  Command command = Command::kHelp;
  std::string help;  // kHelp: the text to print
  Format output = Format::kText;
  bool verbose = false;
  std::chrono::milliseconds timeout{0};  // 0: none
  bool check = false;
  std::string argument;  // TERM of users find, ID of auth-systems get
  std::string group;
  std::string groupID;
  std::size_t jobs = kDefaultJobs;
  std::string roster;  // empty or "-": standard input
};

// A usage error: one line for standard error, without the program's name.
[[nodiscard]] std::expected<Invocation, std::string> ParseArguments(
    std::span<const std::string_view> args);

// The text of `ravlo --help`.
[[nodiscard]] std::string Usage();

}  // namespace ravlo::cli
