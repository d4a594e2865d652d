// A trigram index over the texts that the user search looks in, so that a
// search among many users (a large enrolment asks once per address) reads a
// few candidates instead of every record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sandbox {

class SearchIndex {
 public:
  // Adds row `row` (rows come in ascending order) with its texts, already
  // in lower case.
  void Add(std::size_t row, const std::vector<std::string_view>& texts);

  // The rows that may hold `needle` (lower case) in one of their texts, in
  // ascending order; every row that does is among them. nullopt when the
  // needle is too short for the index, so that every row may hold it.
  [[nodiscard]] std::optional<std::vector<std::uint32_t>> Candidates(
      std::string_view needle) const;

 private:
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> postings_;
};

}  // namespace sandbox
