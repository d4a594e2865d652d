#include "search_index.hpp"

namespace sandbox {
namespace {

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
      if (rows.empty() || rows.back() != r) rows.push_back(r);
    }
  }
}

std::optional<std::vector<std::uint32_t>> SearchIndex::Candidates(
    std::string_view needle) const {
  if (needle.size() < 3) return std::nullopt;
  // Every row holding the needle holds each of its trigrams, so the rarest
  // trigram's rows are enough; the caller checks each.
  const std::vector<std::uint32_t>* fewest = nullptr;
  for (std::size_t i = 0; i + 3 <= needle.size(); ++i) {
    auto it = postings_.find(trigram(needle, i));
    if (it == postings_.end()) return std::vector<std::uint32_t>{};
    if (fewest == nullptr || it->second.size() < fewest->size()) {
      fewest = &it->second;
    }
  }
  return *fewest;
}

}  // namespace sandbox
