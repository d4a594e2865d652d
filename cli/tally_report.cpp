/*
 * Counts outcomes in one atomic counter for each kind, indexed by the kind's place in the caller's
 * list, and renders them as a text line or a JSON object. Add may run on several threads; a
 * summary loads the counters one after another, so it is a consistent total only once adding has
 * stopped.
 */
#include "cli/tally_report.hpp"

#include <cstdio>

#include "cli/json_line.hpp"

namespace ravlo::cli {

std::string SnakeCase(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = c == '-' ? '_' : c;
  return out;
}

// `out` and the array behind `kinds` are not copied and must outlive the report.
TallyReport::TallyReport(Output& out, Format format,
                         std::span<const OutcomeKind> kinds,
                         std::size_t duplicates)
    : out_(out),
      format_(format),
      kinds_(kinds),
      duplicates_(duplicates),
      counts_(std::make_unique<std::atomic<std::size_t>[]>(kinds.size())) {}

// `k` must be below the number of kinds; it is not checked. Counting does not depend on the line
// being written.
void TallyReport::Add(std::size_t k, std::string_view line) {
  counts_[k].fetch_add(1);
  done_.fetch_add(1);
  if (!line.empty()) out_.Out(line);
}

// True for a run without items.
bool TallyReport::allDone() const {
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    if (!kinds_[k].done && counts_[k].load() > 0) return false;
  }
  return true;
}

// `format` is a parameter because the fallbacks need text even when format_ is JSON.
std::string TallyReport::summary(const RunEnd& end, Format format) const {
  const double seconds = std::chrono::duration<double>(end.elapsed).count();
  if (format == Format::kJson) {
    JsonLine s;
    s.flag("summary", true);
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
      s.number(SnakeCase(kinds_[k].name),
               static_cast<std::int64_t>(counts_[k].load()));
    }
    s.number("duplicates", static_cast<std::int64_t>(duplicates_))
        .flag("interrupted", end.interrupted)
        .number("not_started", static_cast<std::int64_t>(end.notStarted));
    if (end.inFlight > 0) {
      s.number("in_flight", static_cast<std::int64_t>(end.inFlight));
    }
    return s.decimal("seconds", seconds).str();
  }
  std::string line = end.interrupted ? "interrupted: " : "";
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    std::string name(kinds_[k].name);
    for (char& c : name) c = c == '-' ? ' ' : c;
    line +=
        (k == 0 ? "" : ", ") + name + " " + std::to_string(counts_[k].load());
  }
  if (duplicates_ > 0) line += ", duplicates " + std::to_string(duplicates_);
  if (end.inFlight > 0) {
    line += ", unknown (in flight) " + std::to_string(end.inFlight);
  }
  if (end.notStarted > 0) {
    line += ", not started " + std::to_string(end.notStarted);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, " in %.1f s", seconds);
  return line + buf;
}

void TallyReport::Summary(const RunEnd& end) {
  out_.Out(summary(end, format_));
  // Asked after the write, so a failure of this very summary counts.
  if (out_.outFailed()) out_.Err(summary(end, Format::kText));
}

void TallyReport::LastSummary(const RunEnd& end) {
  out_.LastWords(summary(end, format_), summary(end, Format::kText));
}

}  // namespace ravlo::cli
