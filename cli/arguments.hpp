// The command line of `ravlo`: noun, verb, their arguments and options,
// parsed by CLI11.
//
//   ravlo [OPTIONS] users find TERM | users list
//         | users create [--check] [--jobs N] [ROSTER] | groups list
//         | auth-systems list | auth-systems get ID | sso ensure [--check]
//         | enrol --group NAME [--group-id ID] [--jobs N] [--check]
//           [--create-missing] [ROSTER] | plan FILE | apply [--check] FILE
//         | help [COMMAND...] | completion bash|zsh
//
// The options of every command may come before or after it; a command's
// own options come after it. Each command refuses what it does not take,
// and an option that takes one value refuses a second.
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
  kCompletion,
  kUsersFind,
  kUsersList,
  kUsersCreate,
  kGroupsList,
  kAuthenticationSystemsList,
  kAuthenticationSystemsGet,
  kSignOnEnsure,
  kEnrol,
  kPlan,
  kApply,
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
  std::string profile;                   // --profile; empty: none given
  bool check = false;
  bool createMissing = false;  // enrol --create-missing
  std::string argument;        // TERM of users find, ID of auth-systems get,
                               // FILE of plan and apply
  std::string group;
  std::string groupID;
  std::size_t jobs = kDefaultJobs;
  std::string roster;  // empty or "-": standard input
  std::string shell;   // kCompletion: bash or zsh
};

// A usage error: one line for standard error, without the program's name.
[[nodiscard]] std::expected<Invocation, std::string> ParseArguments(
    std::span<const std::string_view> args);

}  // namespace ravlo::cli
