// The shell completion scripts of cli/completion/, built into the program
// for `ravlo completion bash|zsh`.
#pragma once

#include <string_view>

namespace ravlo::cli {

// The script for `shell` ("bash" or "zsh"); empty for any other.
[[nodiscard]] std::string_view CompletionScript(std::string_view shell);

}  // namespace ravlo::cli
