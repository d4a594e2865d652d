/*
 * Keeps one mutex-guarded count that several shares draw on. A share asks for whole steps and
 * falls back to its exact need near the limit. It may get less still, so callers must check the
 * result.
 */
#include "internal/transport/answer_budget.hpp"

#include <algorithm>
#include <limits>

namespace ravlo::internal {
std::size_t AnswerBudget::held() const {
  std::lock_guard lock(mu_);
  return held_;
}

std::string AnswerBudget::Exceeded() const {
  return "the answer would exceed the client's budget of " +
         std::to_string(limit_) + " bytes for answers in flight";
}

std::size_t AnswerBudget::take(std::size_t ahead, std::size_t needed) {
  std::lock_guard lock(mu_);
  const std::size_t left = limit_ - held_;
  const std::size_t got = ahead <= left ? ahead : std::min(needed, left);
  held_ += got;
  return got;
}

void AnswerBudget::give(std::size_t bytes) {
  std::lock_guard lock(mu_);
  held_ -= bytes;
}

std::size_t BudgetShare::Reserve(std::size_t bytes) {
  // Nothing is recorded without a budget: held_ stays 0.
  if (budget_ == nullptr) return std::max(bytes, held_);
  if (bytes <= held_) return held_;
  const std::size_t needed = bytes - held_;
  const std::size_t ahead =
      needed > std::numeric_limits<std::size_t>::max() - kStep
          ? needed
          : (needed + kStep - 1) / kStep * kStep;
  held_ += budget_->take(ahead, needed);
  return held_;
}

void BudgetShare::Trim(std::size_t bytes) {
  if (held_ <= bytes) return;
  if (budget_ != nullptr) budget_->give(held_ - bytes);
  held_ = bytes;
}

}  // namespace ravlo::internal
