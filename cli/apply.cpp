/*
 * Carries out or only previews a desired state in three phases that must keep their order:
 * authentication systems, then users, then groups with their members' joins. Each phase compares
 * the file's items with what the server answers and passes each result to one function, which
 * words it and counts it in the tally behind the exit status. The users phase leaves an id, or the
 * reason there is none, in two arrays indexed like the file's users; the join phase reads them, so
 * it can join a user created moments before without a second search. Plan and apply share the same
 * code and part only where something would be sent. An interrupt is checked between phases, and
 * work not begun is added to a count for the summary.
 */
#include "cli/apply.hpp"

#include <unordered_map>

#include "cli/batch.hpp"
#include "cli/enrolment.hpp"
#include "cli/plan.hpp"
#include "cli/screen_text.hpp"
#include "cli/tally_report.hpp"
#include "cli/trace.hpp"
#include "cli/user_lookup.hpp"
#include "cli/users_create.hpp"
#include "shared/ascii.hpp"

namespace ravlo::cli {
namespace {

using internal::AsciiLowered;

// What became of an item; each mode counts a part of them.
enum class Verdict {
  // The order is a contract: a verdict's position is its index into kPlanIndex, kApplyKinds and
  // kActions, so a new verdict needs an entry at the same place in each of them.
  kCreate,
  kExists,
  kDrift,
  kJoin,
  kMissing,
  kAmbiguous,
  kNotFound,
  kRefused,
  kInvalid,
  kFailed,
  kSkipped,
};
// Must equal the number of enumerators above, as it sizes the tables that are indexed by verdict.
constexpr std::size_t kVerdicts = 11;

// The flag says whether an outcome still leaves the run complete. For a plan, drift or a missing
// group is a finding and not a fault, so only "failed" turns the exit status to 1.
constexpr OutcomeKind kPlanKinds[] = {
    {"would-create", true}, {"exists", true},  {"drift", true},
    {"would-join", true},   {"missing", true}, {"ambiguous", true},
    {"not-found", true},    {"failed", false},
};
// Plan's index of each verdict; a plan has no refusals or skips.
constexpr int kPlanIndex[kVerdicts] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7};

// Stands in verdict order, as apply uses the verdict itself as the index. Drift shows the
// difference from a plan: kDrift is 2 in both tables, but here its flag is false, so an apply that
// meets drift ends with 1.
constexpr OutcomeKind kApplyKinds[] = {
    {"created", true},    {"exists", true},   {"drift", false},
    {"joined", true},     {"missing", false}, {"ambiguous", false},
    {"not-found", false}, {"refused", false}, {"invalid", false},
    {"failed", false},    {"skipped", false},
};

// The action is what the item calls for, the outcome what came of it: kCreate reads "create" here
// and "created" in kApplyKinds.
constexpr std::string_view kActions[kVerdicts] = {
    "create",    "exists",  "drift",   "join",   "missing", "ambiguous",
    "not-found", "refused", "invalid", "failed", "skipped"};

// Shown with joins in a plan only; in an apply the detail of a join comes from JoinUser.
constexpr const char* kJoinNote =
    "the API cannot list members, so the join is re-sent; it is harmless "
    "for a member";

// Puts the comma before each id but the first: two ids a and b give "a, b", and an empty list
// gives an empty string.
std::string idList(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

// State of one run. It keeps references to the client, the state, the invocation and the output,
// so these must outlive it.
class Run {
 public:
  // With --check an apply becomes a plan here, and the rest of the class looks at apply_ alone.
  // Members are initialised in the order of their declaration, so apply_ must stay declared before
  // report_, which picks its table by it, and interrupts_ before watch_, which is given it.
  Run(const Ravlo& r, const DesiredState& state, const Invocation& inv,
      bool apply, Output& out)
      : r_(r),
        state_(state),
        inv_(inv),
        apply_(apply && !inv.check),
        out_(out),
        report_(out, inv.output,
                apply_ ? std::span<const OutcomeKind>(kApplyKinds)
                       : std::span<const OutcomeKind>(kPlanKinds),
                duplicates(state)),
        watch_(out, interrupts_,
               "ravlo: interrupted: nothing more is started (Ctrl-C again to "
               "stop at once)",
               "ravlo: interrupted") {}

  // An interrupt during one phase keeps the later ones from starting, but the summary is still
  // printed for what was done.
  int run() {
    systems();
    if (!interrupted()) users();
    if (!interrupted()) groups();
    RunEnd end{.elapsed = std::chrono::steady_clock::now() - watch_.start(),
               .interrupted = interrupted(),
               .notStarted = notStarted_};
    report_.Summary(end);
    // The order decides which status wins: an interrupt hides all else, then output that could not
    // be written gives 1 even when every item was done, and only then does the tally count.
    if (end.interrupted) return kInterruptedStatus;
    if (out_.outFailed()) return 1;
    return report_.allDone() ? 0 : 1;
  }

 private:
  // Adds the repeats among the state's own entries to those within each group: 1 in the state and
  // 2 in one group give 3.
  static std::size_t duplicates(const DesiredState& s) {
    std::size_t n = s.duplicates;
    for (const DesiredGroup& g : s.groups) n += g.duplicates;
    return n;
  }

  bool interrupted() const { return interrupts_.count() > 0; }

  // Counts and shows one item, the verdict both as its action and, in
  // apply, its outcome. `planned` is the action when it differs.
  void add(PlanItem item, Verdict v, Verdict planned) {
    // The verdict picks the counter in both modes, by way of kPlanIndex in a plan. A create that
    // the server refuses in an apply arrives as v = kRefused and planned = kCreate: its action is
    // "create", its outcome "refused", and counter 7 goes up. A plan ignores `planned`.
    const auto i = static_cast<std::size_t>(v);
    item.action = kActions[static_cast<std::size_t>(apply_ ? planned : v)];
    if (apply_) item.outcome = kApplyKinds[i].name;
    report_.Add(apply_ ? i : static_cast<std::size_t>(kPlanIndex[i]),
                ItemLine(item, inv_.output));
  }
  void add(PlanItem item, Verdict v) { add(std::move(item), v, v); }

  // One list request serves all the systems. If it fails, each wanted system is still reported, as
  // failed with the same text, so the tally has exactly one entry per system; users() relies on
  // that for its progress count.
  void systems() {
    if (state_.systems.empty()) return;
    auto listed = r_.FindAuthenticationSystemsWithStatus();
    std::string failure;
    if (!listed) {
      failure = "listing the authentication systems failed: " +
                ErrorText(listed.error());
    } else if (listed->status != 200) {
      // Any status but 200 counts as a failed read: taking its value for an empty list would make
      // the systems look absent and have them created.
      failure = RefusalText("the authentication-system list", listed->status);
    }
    for (const DesiredSystem& want : state_.systems) {
      PlanItem item{.kind = "authentication_system", .key = want.record.Name};
      if (!failure.empty()) {
        item.detail = failure;
        add(std::move(item), Verdict::kFailed);
        continue;
      }
      // Collects every match, as names need not be unique on the server. The pointers lead into
      // listed->value, which stays unchanged while they are used.
      std::vector<const AuthenticationSystem*> named;
      for (const AuthenticationSystem& a : listed->value) {
        if (a.Name == want.record.Name) named.push_back(&a);
      }
      if (named.size() > 1) {
        std::vector<std::string> ids;
        for (const AuthenticationSystem* a : named) ids.push_back(a->ID);
        item.detail = std::to_string(ids.size()) +
                      " authentication systems have the name (ids " +
                      idList(ids) + "); nothing is done for it";
        add(std::move(item), Verdict::kAmbiguous);
      } else if (named.size() == 1) {
        item.id = named.front()->ID;
        item.diff = SystemDiff(want, *named.front());
        if (!item.diff.empty()) {
          item.detail = "the API cannot update it; the drift is not fixed";
        }
        // No difference in the fields compared means exists; a single one makes it drift, which is
        // reported with the server's id and the diff.
        const Verdict v =
            item.diff.empty() ? Verdict::kExists : Verdict::kDrift;
        add(std::move(item), v);
      } else if (!apply_) {
        item.id = want.record.ID;
        add(std::move(item), Verdict::kCreate);
      } else {
        // The state is const, so the timestamps go into a copy, set just before it is sent.
        AuthenticationSystem record = want.record;
        record.CreatedAt = Timestamp::Now();
        record.UpdatedAt = Timestamp::Now();
        auto made = r_.AddAuthenticationSystem(record);
        item.id = want.record.ID;
        if (made) {
          add(std::move(item), Verdict::kCreate);
        } else {
          item.detail = "the create failed: " + ErrorText(made.error());
          // An error of kind kStatus means that the server answered and said no; other kinds count
          // as failed. Both keep "create" as the action.
          const Verdict v = made.error().kind() == ErrorKind::kStatus
                                ? Verdict::kRefused
                                : Verdict::kFailed;
          add(std::move(item), v, Verdict::kCreate);
        }
      }
    }
  }

  // Both arrays get their full size before any work starts, so that user(i) only writes to slot i
  // and nothing is moved while other items are in flight.
  void users() {
    const std::vector<DesiredUser>& users = state_.users;
    ids_.assign(users.size(), "");
    known_.assign(users.size(), kUnknown);
    // The report counts items of all phases, so progress takes off the systems, which have all
    // been added by now: with 2 systems and 5 items reported, 3 users are done.
    const RunEnd end = watch_.Run({
        .total = users.size(),
        .jobs = inv_.jobs,
        .work = [&](std::size_t i) { user(i); },
        .done = [&] { return report_.done() - state_.systems.size(); },
        .lastWords = [&](const RunEnd& e) { report_.LastSummary(e); },
    });
    notStarted_ += end.notStarted;
  }

  // Searches for the address first and returns early for every result but "nobody", so a failed or
  // ambiguous search can't lead to a create.
  void user(std::size_t i) {
    const DesiredUser& want = state_.users[i];
    PlanItem item{.kind = "user", .key = want.record.Email};
    AddressOwners owners = FindAddressOwners(r_, want.record.Email);
    switch (owners.kind) {
      case AddressOwners::Kind::kFailed:
        // known_[i] stays kUnknown and the id empty, which makes member() report the user's joins
        // as failed in a plan and as skipped in an apply.
        item.detail = owners.failure;
        return add(std::move(item), Verdict::kFailed);
      case AddressOwners::Kind::kSeveral:
        known_[i] = kTwins;
        item.detail = OwnersText(owners) + "; nothing is done for it";
        return add(std::move(item), Verdict::kAmbiguous);
      case AddressOwners::Kind::kOne: {
        // The id is kept even if the user turns out to have drifted, as drift does not stand in
        // the way of a join.
        ids_[i] = item.id = owners.ids.front();
        UserJudgement judged = UserDiff(want, owners.user);
        item.diff = std::move(judged.diff);
        if (!judged.unjudged.empty()) {
          std::string names;
          for (const std::string& n : judged.unjudged) {
            names += (names.empty() ? "" : ", ") + n;
          }
          item.detail =
              "not judged, as the search does not show them: " + names;
        }
        // With both notes present the drift comes first and the fields that could not be judged
        // follow after a semicolon.
        if (!item.diff.empty()) {
          item.detail = "the API cannot update it; the drift is not fixed" +
                        (item.detail.empty() ? "" : "; " + item.detail);
        }
        const Verdict v =
            item.diff.empty() ? Verdict::kExists : Verdict::kDrift;
        return add(std::move(item), v);
      }
      case AddressOwners::Kind::kNone:
        break;
    }
    // A plan stops here and marks the user, so that its joins are shown as following the create.
    if (!apply_) {
      known_[i] = kToCreate;
      return add(std::move(item), Verdict::kCreate);
    }
    CreationResult made = CreateUser(r_, want.record);
    item.id = made.userID;
    item.detail = std::move(made.detail);
    Verdict v = Verdict::kFailed;
    // Only kCreated stores an id for the join phase. After any other outcome the slot stays empty
    // and the user's joins are skipped.
    switch (made.outcome) {
      case Creation::kCreated:
        ids_[i] = made.userID;
        v = Verdict::kCreate;
        break;
      case Creation::kRefused:
        v = Verdict::kRefused;
        break;
      case Creation::kInvalid:
        v = Verdict::kInvalid;
        break;
      default:
        break;
    }
    add(std::move(item), v, Verdict::kCreate);
  }

  // One join to make. The group and the address point into the state, which outlives the run; the
  // group's id is a copy, since the list it came from is local to groups().
  struct Member {
    const DesiredGroup* group;
    std::string groupID;
    const std::string* email;
  };

  // Settles every group first and collects the joins of those found exactly once. Members of a
  // failed, missing or ambiguous group get no item of their own; the group's detail gives their
  // number instead.
  void groups() {
    if (state_.groups.empty()) return;
    auto listed = r_.FindGroupsWithStatus();
    std::string failure;
    if (!listed) {
      failure = "listing the groups failed: " + ErrorText(listed.error());
    } else if (listed->status != 200) {
      failure = RefusalText("the group list", listed->status);
    }
    std::vector<Member> members;
    for (const DesiredGroup& want : state_.groups) {
      PlanItem item{.kind = "group", .key = want.name};
      const std::string skipped =
          "its " + std::to_string(want.members.size()) +
          (want.members.size() == 1 ? " member is" : " members are") +
          " skipped";
      if (!failure.empty()) {
        item.detail = failure + "; " + skipped;
        add(std::move(item), Verdict::kFailed);
        continue;
      }
      std::vector<std::string> ids;
      for (const Group& g : listed->value) {
        if (g.Name == want.name) ids.push_back(g.ID);
      }
      if (ids.empty()) {
        item.detail =
            "no group has the name, and the API cannot create "
            "groups; " +
            skipped;
        add(std::move(item), Verdict::kMissing);
      } else if (ids.size() > 1) {
        item.detail = std::to_string(ids.size()) +
                      " groups have the name (ids " + idList(ids) + "); " +
                      skipped;
        add(std::move(item), Verdict::kAmbiguous);
      } else {
        item.id = ids.front();
        add(std::move(item), Verdict::kExists);
        for (const std::string& m : want.members) {
          members.push_back({&want, ids.front(), &m});
        }
      }
    }
    // The signal may have come while the groups were being listed. None of the collected joins has
    // begun, so all of them count as not started.
    if (interrupted()) {
      notStarted_ += members.size();
      return;
    }
    // Maps each address, lowered so that letter case does not matter, to its place in the users
    // and so in ids_ and known_. emplace keeps the first of equal addresses. The map is complete
    // before the joins start and is only read by them.
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(state_.users.size());
    for (std::size_t i = 0; i < state_.users.size(); ++i) {
      index.emplace(AsciiLowered(state_.users[i].record.Email), i);
    }
    // Systems, users and groups are already in the report; taking this off leaves the joins alone.
    const std::size_t before = report_.done();
    const RunEnd end = watch_.Run({
        .total = members.size(),
        .jobs = inv_.jobs,
        .work = [&](std::size_t i) { member(members[i], index); },
        .done = [&] { return report_.done() - before; },
        .lastWords = [&](const RunEnd& e) { report_.LastSummary(e); },
    });
    notStarted_ += end.notStarted;
  }

  // Finds the member's id, from the users phase if the file lists the address and by a search
  // otherwise, then joins. Each path reports the member once.
  void member(const Member& m,
              const std::unordered_map<std::string, std::size_t>& index) {
    PlanItem item{.kind = "member", .key = *m.email, .group = m.group->name};
    std::string id;
    if (auto known = index.find(AsciiLowered(*m.email)); known != index.end()) {
      id = ids_[known->second];
      const char user = known_[known->second];
      // This mark is set by plans only, so an apply can't get here.
      if (id.empty() && user == kToCreate) {
        item.detail = std::string("after its user is created; ") + kJoinNote;
        return add(std::move(item), Verdict::kJoin);
      }
      if (id.empty() && user == kTwins) {
        item.detail = "several users have the address; none is joined";
        return add(std::move(item), Verdict::kAmbiguous);
      }
      // What is left is a user whose search failed or, in an apply, whose create did not succeed.
      // No join is tried without an id.
      if (id.empty()) {
        item.detail = apply_ ? "its user in the file was not created"
                             : "its user in the file could not be read";
        return add(std::move(item),
                   apply_ ? Verdict::kSkipped : Verdict::kFailed,
                   Verdict::kJoin);
      }
    } else {
      AddressOwners owners = FindAddressOwners(r_, *m.email);
      switch (owners.kind) {
        case AddressOwners::Kind::kFailed:
          item.detail = owners.failure;
          return add(std::move(item), Verdict::kFailed);
        case AddressOwners::Kind::kSeveral:
          item.detail = OwnersText(owners) + "; none is joined";
          return add(std::move(item), Verdict::kAmbiguous);
        case AddressOwners::Kind::kNone:
          item.detail = OwnersText(owners) + ", and the file's users do not";
          return add(std::move(item), Verdict::kNotFound);
        case AddressOwners::Kind::kOne:
          id = owners.ids.front();
          break;
      }
    }
    item.id = id;
    if (!apply_) {
      item.detail = kJoinNote;
      return add(std::move(item), Verdict::kJoin);
    }
    JoinResult join = JoinUser(r_, m.groupID, id);
    item.detail = std::move(join.detail);
    // An enrolled member maps to kJoin, "joined" in the tally; anything but enrolled or refused
    // counts as failed.
    const Verdict v = join.outcome == Outcome::kEnrolled  ? Verdict::kJoin
                      : join.outcome == Outcome::kRefused ? Verdict::kRefused
                                                          : Verdict::kFailed;
    add(std::move(item), v, Verdict::kJoin);
  }

  const Ravlo& r_;
  const DesiredState& state_;
  const Invocation& inv_;
  bool apply_;
  Output& out_;
  Interrupts interrupts_;
  TallyReport report_;
  RunWatch watch_;
  // What the users phase learnt of each of the file's users, for their
  // joins: the id, once known, or why there is none.
  static constexpr char kUnknown = 0, kToCreate = 1, kTwins = 2;
  // Both run parallel to state_.users. The marks are a vector of char, whose elements are separate
  // objects, so items in flight together can each write their own; the packed bits of a vector of
  // bool would not allow that.
  std::vector<std::string> ids_;
  std::vector<char> known_;
  // Grows by what each phase left unstarted after an interrupt.
  std::size_t notStarted_ = 0;
};

}  // namespace

int RunDesiredState(const Ravlo& r, const DesiredState& state,
                    const Invocation& inv, bool apply, Output& out) {
  Run run(r, state, inv, apply, out);
  return run.run();
}

}  // namespace ravlo::cli
