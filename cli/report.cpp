/*
 * Tallies the results of an enrolment in atomic counters and writes them as text or JSON. Each
 * finished address goes to Add, which counts it and hands one whole line to the shared Output,
 * whose locks keep the lines of several threads apart. Summary then turns the counters and the
 * caller's RunEnd into the closing line. LastSummary does so for a process about to end at once,
 * when other threads may still be in Add; the counters are separate atomics, so totals read then
 * may disagree slightly.
 */
#include "cli/report.hpp"

#include <cstdio>

#include "cli/json_line.hpp"
#include "cli/screen_text.hpp"
#include "cli/tally_report.hpp"

namespace ravlo::cli {
namespace {

// Rounded to one decimal: 4.249 seconds gives "4.2 s", 40 ms gives "0.0 s".
std::string seconds(std::chrono::steady_clock::duration d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f s",
                std::chrono::duration<double>(d).count());
  return buf;
}

// The value is used unchecked as a subscript of counts_, so it must stay below the size of
// kOutcomes.
std::size_t index(Outcome o) { return static_cast<std::size_t>(o); }

// "not-found" as a key: "not_found", so that jq reads it as .not_found.
std::string key(Outcome o) { return SnakeCase(OutcomeName(o)); }

}  // namespace

// `out` is kept by reference and must outlive the report.
Report::Report(Output& out, Format format, bool check, std::string groupID,
               std::size_t duplicates, bool createMissing)
    : out_(out),
      format_(format),
      check_(check),
      groupID_(std::move(groupID)),
      duplicates_(duplicates),
      createMissing_(createMissing) {}

void Report::Add(const AddressResult& r) {
  counts_[index(r.outcome)].fetch_add(1);
  // Counted beside the outcome, not instead of it: a user created and then enrolled raises both
  // numbers.
  if (r.created) created_.fetch_add(1);
  done_.fetch_add(1);
  if (format_ == Format::kJson) {
    JsonLine j;
    j.text("email", r.entry->email())
        .number("line", static_cast<std::int64_t>(r.entry->line()))
        .text("outcome", OutcomeName(r.outcome));
    if (!r.userID.empty()) j.text("user_id", r.userID);
    if (!r.userIDs.empty()) j.texts("user_ids", r.userIDs);
    if (r.created) j.flag("created", true);
    j.text("group_id", groupID_);
    if (!r.detail.empty()) j.text("detail", r.detail);
    out_.Out(j.str());
    return;
  }
  // Someone who already had an account and was enrolled gets no text line, only a place in the
  // count.
  if (r.outcome == Outcome::kEnrolled && !r.created) return;
  std::string line = "line " + std::to_string(r.entry->line()) + ": " +
                     OneLine(r.entry->email()) + ": " +
                     std::string(OutcomeName(r.outcome));
  // An empty id on a created result means that nothing was made yet, as in a check.
  if (r.created) {
    line += r.userID.empty() ? ": would be created"
                             : ": created user " + OneLine(r.userID);
  } else if (r.outcome == Outcome::kWouldEnrol) {
    line += ": user " + OneLine(r.userID);
  } else if (!r.detail.empty()) {
    line += ": " + OneLine(r.detail);
  }
  out_.Out(line);
}

// Exact only once the Add calls have returned. A run without addresses compares 0 with 0 and is
// true.
bool Report::allEnrolled() const {
  const Outcome ok = check_ ? Outcome::kWouldEnrol : Outcome::kEnrolled;
  return counts_[index(ok)].load() == done_.load();
}

std::string Report::summary(const RunEnd& end, Format format) const {
  auto n = [&](Outcome o) { return counts_[index(o)].load(); };
  const Outcome ok = check_ ? Outcome::kWouldEnrol : Outcome::kEnrolled;
  if (format == Format::kJson) {
    // One flat object, its counts under the outcomes' own names, so that a
    // script can tally the address lines by "outcome" and compare.
    JsonLine s;
    // Address objects have no such key, so a script can tell the summary from them by it.
    s.flag("summary", true);
    for (Outcome o : {ok, Outcome::kNotFound, Outcome::kAmbiguous,
                      Outcome::kRefused, Outcome::kInvalid, Outcome::kFailed}) {
      s.number(key(o), static_cast<std::int64_t>(n(o)));
    }
    if (createMissing_) {
      s.number(check_ ? "would_create" : "created",
               static_cast<std::int64_t>(created_.load()));
    }
    s.number("duplicates", static_cast<std::int64_t>(duplicates_))
        .flag("interrupted", end.interrupted)
        .number("not_started", static_cast<std::int64_t>(end.notStarted));
    if (end.inFlight > 0) {
      s.number("in_flight", static_cast<std::int64_t>(end.inFlight));
    }
    s.decimal("seconds", std::chrono::duration<double>(end.elapsed).count());
    return s.str();
  }
  // An interrupted run of 100 might read "interrupted: enrolled 40, not found 1, refused 0,
  // invalid 0, failed 0, unknown (in flight) 3, not started 56 in 4.2 s".
  std::string line = end.interrupted ? "interrupted: " : "";
  line += (check_ ? "would-enrol " : "enrolled ") + std::to_string(n(ok));
  if (createMissing_) {
    line += (check_ ? ", would create " : ", created ") +
            std::to_string(created_.load());
  }
  line += ", not found " + std::to_string(n(Outcome::kNotFound));
  // Shown when there are some, so that the usual line stays as it was.
  if (const std::size_t a = n(Outcome::kAmbiguous); a > 0) {
    line += ", ambiguous " + std::to_string(a);
  }
  line += ", refused " + std::to_string(n(Outcome::kRefused)) + ", invalid " +
          std::to_string(n(Outcome::kInvalid)) + ", failed " +
          std::to_string(n(Outcome::kFailed));
  if (duplicates_ > 0) line += ", duplicates " + std::to_string(duplicates_);
  if (end.inFlight > 0) {
    line += ", unknown (in flight) " + std::to_string(end.inFlight);
  }
  if (end.notStarted > 0) {
    line += ", not started " + std::to_string(end.notStarted);
  }
  return line + " in " + seconds(end.elapsed);
}

void Report::Summary(const RunEnd& end) {
  out_.Out(summary(end, format_));
  // The counts are the run's one account of itself: when they cannot be
  // written where asked, standard error has them.
  if (out_.outFailed()) out_.Err(summary(end, Format::kText));
}

void Report::LastSummary(const RunEnd& end) {
  // Both forms are built beforehand, since LastWords chooses between them by whether standard
  // output takes the first.
  out_.LastWords(summary(end, format_), summary(end, Format::kText));
}

}  // namespace ravlo::cli
