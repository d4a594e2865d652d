/*
 * Maps each three-byte sequence to the ascending list of rows whose texts contain it. Add() fills
 * the lists and Candidates() intersects those of the needle, so both must cut text in the same
 * way.
 */
#include "search_index.hpp"

#include <algorithm>

namespace sandbox {
namespace {

// "abc" becomes 0x616263; the casts keep bytes above 0x7f from being sign-extended.
std::uint32_t trigram(std::string_view s, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8 |
         static_cast<unsigned char>(s[i + 2]);
}

}  // namespace

void SearchIndex::Add(std::size_t row,
                      const std::vector<std::string_view>& texts) {
  const auto r = static_cast<std::uint32_t>(row);
  for (std::string_view text : texts) {
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
      auto& rows = postings_[trigram(text, i)];
      // Comparing with the last entry alone drops repeats because rows arrive in ascending order,
      // which the binary search below needs too.
      if (rows.empty() || rows.back() != r) rows.push_back(r);
    }
  }
}

std::optional<std::vector<std::uint32_t>> SearchIndex::Candidates(
    std::string_view needle) const {
  if (needle.size() < 3) return std::nullopt;
  // Every row holding the needle holds each of its trigrams: the rows of
  // the rarest, narrowed by the others, are enough; the caller checks each.
  std::vector<const std::vector<std::uint32_t>*> lists;
  for (std::size_t i = 0; i + 3 <= needle.size(); ++i) {
    auto it = postings_.find(trigram(needle, i));
    if (it == postings_.end()) return std::vector<std::uint32_t>{};
    lists.push_back(&it->second);
  }
  std::sort(lists.begin(), lists.end(),
            [](auto* a, auto* b) { return a->size() < b->size(); });
  std::vector<std::uint32_t> rows = *lists.front();
  // Narrowing stops at 8 rows, so the result can hold rows without the needle.
  for (std::size_t l = 1; l < lists.size() && rows.size() > 8; ++l) {
    std::erase_if(rows, [&](std::uint32_t r) {
      return !std::binary_search(lists[l]->begin(), lists[l]->end(), r);
    });
  }
  return rows;
}

}  // namespace sandbox
