#include "cli/suggest.hpp"

#include <algorithm>
#include <vector>

namespace ravlo::cli {
namespace {

// Edit distance with swaps of neighbours (optimal string alignment), by
// hand: CLI11 suggests nothing, and no other dependency does this.
std::size_t distance(std::string_view a, std::string_view b) {
  const std::size_t w = b.size() + 1;
  std::vector<std::size_t> d((a.size() + 1) * w);
  for (std::size_t i = 0; i <= a.size(); ++i) d[i * w] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t v = std::min({d[(i - 1) * w + j] + 1, d[i * w + j - 1] + 1,
                                d[(i - 1) * w + j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        v = std::min(v, d[(i - 2) * w + j - 2] + 1);
      }
      d[i * w + j] = v;
    }
  }
  return d[a.size() * w + b.size()];
}

}  // namespace

std::string Nearest(std::string_view word,
                    std::span<const std::string> candidates) {
  // Words typed on a command line are short; a long one is no typo of ours.
  if (word.empty() || word.size() > 64) return {};
  const std::string* best = nullptr;
  std::size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    const std::size_t d = distance(word, c);
    if (best == nullptr || d < bestDistance) {
      best = &c;
      bestDistance = d;
    }
  }
  // Two edits in a word of five or more, one in a shorter one; none in a
  // word of two, such as -x, where one edit makes any other.
  if (best != nullptr && word.size() > 2 &&
      bestDistance <= (word.size() >= 5 ? 2u : 1u) &&
      bestDistance < best->size()) {
    return *best;
  }
  const std::string* prefixed = nullptr;
  for (const std::string& c : candidates) {
    if (!c.starts_with(word)) continue;
    if (prefixed != nullptr) return {};
    prefixed = &c;
  }
  return prefixed != nullptr ? *prefixed : std::string();
}

}  // namespace ravlo::cli
