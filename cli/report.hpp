// The report of an enrolment: a line (or JSON object) for each address as
// it completes, then the summary with the count of each outcome.
//
//   line 7: nobody@x.example: not-found: no user has this address
//   enrolled 9998, not found 1, refused 0, invalid 1, failed 0 in 4.2 s
//
// The JSON summary has the counts under the outcomes' names in snake_case
// ("not_found", "would_enrol"), as every key of it is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>

#include "cli/arguments.hpp"
#include "cli/enrolment.hpp"
#include "cli/output.hpp"

namespace ravlo::cli {

// How a run ended, for its summary.
struct RunEnd {
  std::chrono::steady_clock::duration elapsed{};
  bool interrupted = false;
  std::size_t notStarted = 0;  // addresses never begun
  std::size_t inFlight = 0;    // begun but not known (a second interrupt)
};

class Report {
 public:
  // In text, a line for each address not enrolled; in check mode also the
  // ones that would be. In JSON, an object for every address.
  // `createMissing`: the summary also counts the users created (enrol
  // --create-missing).
  Report(Output& out, Format format, bool check, std::string groupID,
         std::size_t duplicates, bool createMissing = false);

  // Counts and shows one address; safe from several threads.
  void Add(const AddressResult& r);

  [[nodiscard]] std::size_t done() const { return done_.load(); }
  // True when every address was (or in check mode would be) enrolled.
  [[nodiscard]] bool allEnrolled() const;

  // The summary line or object, on standard output; the line on standard
  // error when standard output cannot be written.
  void Summary(const RunEnd& end);
  // The same as last words (Output::LastWords): the summary where it can
  // go without waiting, the line on standard error otherwise.
  void LastSummary(const RunEnd& end);

 private:
  [[nodiscard]] std::string summary(const RunEnd& end, Format format) const;

  Output& out_;
  Format format_;
  bool check_;
  std::string groupID_;
  std::size_t duplicates_;
  bool createMissing_;
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> created_{0};
  std::atomic<std::size_t> counts_[std::size(kOutcomes)] = {};
};

}  // namespace ravlo::cli
