/*
 * Turns a roster into users on the server, one result per entry. RunUsersCreate hands entry
 * indexes to the watch, and the work for each one searches for the address, creates a user only
 * when nobody has it, and adds a rendered line to the shared report. The Creation value links the
 * steps: it is both the outcome and the index into the table of kinds, which names it on the line
 * and in the tally. Check mode takes the same path but stops before the create request.
 */
#include "cli/users_create.hpp"

#include "cli/batch.hpp"
#include "cli/json_line.hpp"
#include "cli/screen_text.hpp"
#include "cli/trace.hpp"
#include "cli/user_lookup.hpp"

namespace ravlo::cli {
namespace {

// A refusal's answer is shown, but only its start: an error page can be
// long.
constexpr std::size_t kShownBody = 200;

// Both tables are indexed by the numeric value of Creation, so their rows must stay in the enum's
// order. The flag is true for the outcomes that leave the address with a user, or would.
constexpr OutcomeKind kCreateKinds[] = {
    {"created", true},  {"exists", true},   {"ambiguous", false},
    {"refused", false}, {"invalid", false}, {"failed", false}};
constexpr OutcomeKind kCheckKinds[] = {
    {"would-create", true}, {"exists", true},   {"ambiguous", false},
    {"refused", false},     {"invalid", false}, {"failed", false}};

// Leaves userIDs empty; EnsureUser fills it in for the ambiguous case.
CreationResult outcome(Creation c, std::string id, std::string detail) {
  return {c, std::move(id), {}, std::move(detail)};
}

std::string resultLine(const Invocation& inv, const RosterEntry& e,
                       const CreationResult& r) {
  const std::string_view name =
      CreationKinds(inv.check)[static_cast<std::size_t>(r.outcome)].name;
  if (inv.output == Format::kJson) {
    JsonLine j;
    j.text("email", e.email())
        .number("line", static_cast<std::int64_t>(e.line()))
        .text("outcome", name);
    // Empty values are left out, so a would-create line has only email, line and outcome.
    if (!r.userID.empty()) j.text("user_id", r.userID);
    if (!r.userIDs.empty()) j.texts("user_ids", r.userIDs);
    if (!r.detail.empty()) j.text("detail", r.detail);
    return j.str();
  }
  // An address that exists gives an empty line in text output, while JSON output has already
  // returned a full object for it.
  if (r.outcome == Creation::kExists) return {};
  std::string line = "line " + std::to_string(e.line()) + ": " +
                     OneLine(e.email()) + ": " + std::string(name);
  if (r.outcome == Creation::kCreated && !r.userID.empty()) {
    line += ": user " + OneLine(r.userID);
  } else if (!r.detail.empty()) {
    line += ": " + OneLine(r.detail);
  }
  return line;
}

}  // namespace

std::span<const OutcomeKind> CreationKinds(bool check) {
  return check ? std::span<const OutcomeKind>(kCheckKinds)
               : std::span<const OutcomeKind>(kCreateKinds);
}

User NewUserRecord(User record) {
  record.CreatedAt = Timestamp::Now();
  record.UpdatedAt = Timestamp::Now();
  return record;
}

CreationResult CreationOf(const Result<User>& created) {
  if (created) {
    // A success without an ID counts as failed, since nothing could then refer to the new user.
    if (created->ID.empty()) {
      return outcome(Creation::kFailed, "",
                     "the server's answer gave the new user no id");
    }
    return outcome(Creation::kCreated, created->ID, "");
  }
  const Error& e = created.error();
  switch (e.kind()) {
    case ErrorKind::kInvalid:
      return outcome(Creation::kInvalid, "", e.text());
    case ErrorKind::kBody: {
      std::string detail =
          "the create was answered " + std::to_string(e.status());
      // A body of 200 bytes is shown whole; one of 201 is cut to 200 and followed by "...".
      if (!e.text().empty()) {
        detail += ": " + e.text().substr(0, kShownBody);
        if (e.text().size() > kShownBody) detail += "...";
      }
      return outcome(Creation::kRefused, "", std::move(detail));
    }
    default:
      return outcome(Creation::kFailed, "",
                     "the create failed: " + ErrorText(e));
  }
}

CreationResult CreateUser(const Ravlo& r, User record) {
  return CreationOf(r.AddUser(NewUserRecord(std::move(record))));
}

CreationResult EnsureUser(const Ravlo& r, const RosterEntry& entry,
                          const User& record, bool check) {
  if (entry.invalid() != nullptr) {
    return outcome(Creation::kInvalid, "", entry.invalid());
  }
  AddressOwners owners = FindAddressOwners(r, entry.email());
  switch (owners.kind) {
    case AddressOwners::Kind::kOne:
      return outcome(Creation::kExists, owners.ids.front(), "");
    case AddressOwners::Kind::kSeveral: {
      // OwnersText reads the owners here, so the IDs may be moved out only afterwards.
      CreationResult twins = outcome(Creation::kAmbiguous, "",
                                     OwnersText(owners) + "; none is created");
      twins.userIDs = std::move(owners.ids);
      return twins;
    }
    // A failed search must not fall through to the create: the address might already have a user,
    // and a second would be made.
    case AddressOwners::Kind::kFailed:
      return outcome(Creation::kFailed, "", owners.failure);
    case AddressOwners::Kind::kNone:
      break;
  }
  // Check mode reuses kCreated, with no ID; the check table names it "would-create".
  if (check) return outcome(Creation::kCreated, "", "");
  return CreateUser(r, record);
}

int RunUsersCreate(const Ravlo& r, const UserRoster& roster,
                   const Invocation& inv, Output& out) {
  const Interrupts interrupts;
  RunWatch watch(out, interrupts, "", "ravlo: interrupted; nothing created");
  if (!roster.ignored.empty()) {
    std::string names;
    for (const std::string& n : roster.ignored) {
      names += (names.empty() ? "" : ", ") + OneLine(n);
    }
    out.Err("ravlo: ignored columns: " + names);
  }
  const std::vector<RosterEntry>& entries = roster.roster.entries;
  TallyReport report(out, inv.output, CreationKinds(inv.check),
                     roster.roster.duplicates);
  const RunEnd end = watch.Run({
      .total = entries.size(),
      .jobs = inv.jobs,
      .work =
          [&](std::size_t i) {
            const RosterEntry& e = entries[i];
            const CreationResult result =
                EnsureUser(r, e, UserRecord(roster, e), inv.check);
            report.Add(static_cast<std::size_t>(result.outcome),
                       resultLine(inv, e, result));
          },
      .done = [&] { return report.done(); },
      .lastWords = [&](const RunEnd& e) { report.LastSummary(e); },
  });
  report.Summary(end);
  // An interrupt decides the status even if some rows failed; the summary is written before either
  // return.
  if (end.interrupted) return kInterruptedStatus;
  // Output that could not be written also gives 1, even when every row succeeded.
  return report.allDone() && !out.outFailed() ? 0 : 1;
}

}  // namespace ravlo::cli
