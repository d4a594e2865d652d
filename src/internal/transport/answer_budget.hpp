// The memory that the bodies of one client's answers in flight may hold
// together. The per-answer cap alone lets every request in flight hold that
// much at once, so that many threads or streams multiply it; with the budget
// the client as a whole holds no more, whatever its concurrency. An answer
// that would go past it fails on its own, and the others go on.
//
// A body's reader takes a share as the body grows, before writing, and
// gives the whole share back when the body is handed over or freed.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace ravlo::internal {

class AnswerBudget {
 public:
  // 0: no limit.
  explicit AnswerBudget(std::size_t bytes) : limit_(bytes) {}
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  [[nodiscard]] std::size_t limit() const { return limit_; }
  // What the shares hold now.
  [[nodiscard]] std::size_t held() const;
  // The cause in the error of an answer that the budget refused.
  [[nodiscard]] std::string Exceeded() const;

 private:
  friend class BudgetShare;
  // All of `ahead` when that much is left; otherwise as much of `needed` as
  // is left. Returns what it took.
  std::size_t take(std::size_t ahead, std::size_t needed);
  void give(std::size_t bytes);

  const std::size_t limit_;
  mutable std::mutex mu_;
  std::size_t held_ = 0;
};

// What one answer holds of a budget, given back when the share goes. Without
// a budget (null, or one of no limit) it holds whatever it is asked.
class BudgetShare {
 public:
  explicit BudgetShare(AnswerBudget* budget = nullptr)
      : budget_(budget != nullptr && budget->limit() > 0 ? budget : nullptr) {}
  ~BudgetShare() { Clear(); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  // The step in which a share grows when the budget has it, so that a body
  // arriving in small pieces takes the lock once a step, not once a piece.
  static constexpr std::size_t kStep = std::size_t{64} << 10;

  // Grows the share towards `bytes` in all and returns what it then holds:
  // `bytes` or more, or less when the budget has no more to give.
  std::size_t Reserve(std::size_t bytes);
  // Whether the share now holds `bytes` in all.
  [[nodiscard]] bool Cover(std::size_t bytes) {
    return Reserve(bytes) >= bytes;
  }
  // Gives back what it holds past `bytes`.
  void Trim(std::size_t bytes);
  // Gives the whole share back.
  void Clear() { Trim(0); }

  [[nodiscard]] std::size_t held() const { return held_; }
  [[nodiscard]] bool limited() const { return budget_ != nullptr; }
  [[nodiscard]] const AnswerBudget* budget() const { return budget_; }

 private:
  AnswerBudget* budget_;
  std::size_t held_ = 0;
};

}  // namespace ravlo::internal
