// The report of a run over many items (users to create, the items of a
// desired state): a line or JSON object for each item as it completes,
// written by the caller, and the count of each outcome, then the summary.
//
//   created 3, exists 2, ambiguous 0, refused 0, invalid 1, failed 0 in 0.4 s
//   {"summary":true,"created":3,"exists":2,...,"interrupted":false,...}
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/arguments.hpp"
#include "cli/output.hpp"
#include "cli/report.hpp"

namespace ravlo::cli {

// An outcome: its name ("would-create"; under its snake_case form in the
// JSON summary), and whether an item with it counts as done for the exit
// status.
struct OutcomeKind {
  std::string_view name;
  bool done;
};

// "would-create" -> "would_create".
[[nodiscard]] std::string SnakeCase(std::string_view name);

class TallyReport {
 public:
  TallyReport(Output& out, Format format, std::span<const OutcomeKind> kinds,
              std::size_t duplicates);

  // Counts an item of kind `k` and writes `line` on standard output unless
  // it is empty; safe from several threads.
  void Add(std::size_t k, std::string_view line);

  [[nodiscard]] std::size_t done() const { return done_.load(); }
  [[nodiscard]] std::size_t count(std::size_t k) const {
    return counts_[k].load();
  }
  // True when every item so far has an outcome that counts as done.
  [[nodiscard]] bool allDone() const;
  [[nodiscard]] Format format() const { return format_; }

  // The summary line or object, on standard output; the line on standard
  // error too when standard output cannot be written.
  void Summary(const RunEnd& end);
  // The same as last words (Output::LastWords).
  void LastSummary(const RunEnd& end);

 private:
  [[nodiscard]] std::string summary(const RunEnd& end, Format format) const;

  Output& out_;
  Format format_;
  std::span<const OutcomeKind> kinds_;
  std::size_t duplicates_;
  std::atomic<std::size_t> done_{0};
  std::unique_ptr<std::atomic<std::size_t>[]> counts_;
};

}  // namespace ravlo::cli
