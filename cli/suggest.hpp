// "Did you mean ...?": the known word nearest to a mistyped one.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ravlo::cli {

// The candidate nearest to `word`, when one is near enough to be a typo of
// it (a letter or two added, dropped, changed or swapped) or the only one
// that starts with it; empty otherwise.
[[nodiscard]] std::string Nearest(std::string_view word,
                                  std::span<const std::string> candidates);

}  // namespace ravlo::cli
