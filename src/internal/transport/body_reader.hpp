// Collects a response body, gunzipping it when the server compressed it.
//
// libcurl's own decoder (7.88) returns half a body without complaint when a
// gzip stream ends early, and doesn't cap the decoded size; this reader does
// both checks itself. Its memory stays near the cap whatever comes: the body
// grows by doubling while it is small, then once to the cap itself, never
// to twice it. With a budget, what it writes (and a copy while it grows) is
// taken from the budget first (answer_budget.hpp), and given back when the
// body is handed over or freed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/transport/answer_budget.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

class BodyReader {
 public:
  // `announced` is the body's length on the wire, when the server gave one;
  // `budget` (null: none) must outlive the reader.
  BodyReader(bool gzip, std::size_t maxBytes,
             std::optional<std::size_t> announced = std::nullopt,
             AnswerBudget* budget = nullptr);
  ~BodyReader();
  BodyReader(const BodyReader&) = delete;
  BodyReader& operator=(const BodyReader&) = delete;

  // Fails on corrupt data, when the decoded body would exceed maxBytes, or
  // when the budget has no room for it; after a failure every later call
  // fails the same way.
  [[nodiscard]] Result<void> Write(std::string_view bytes);
  // At the end of the transfer: the body, or why it is not whole (a gzip
  // stream cut short, or an earlier failure).
  [[nodiscard]] Result<std::string> Finish();

 private:
  Result<void> Append(std::string_view decoded);
  Result<void> Inflate(std::string_view bytes);
  Result<void> Failed(std::string text);
  Result<void> TooLarge();
  Result<void> OverBudget();
  // Room for at least `size` bytes, grown so that a body is copied only
  // while it is small: a copy holds old and new at once. Fails when the
  // budget cannot cover the copy, or the memory is not there.
  [[nodiscard]] Result<void> Grow(std::size_t size);

  struct Zlib;
  std::unique_ptr<Zlib> z_;  // null unless gzip
  std::size_t maxBytes_;
  std::string body_;
  std::string error_;
  BudgetShare share_;  // covers what body_ holds
};

}  // namespace ravlo::internal
