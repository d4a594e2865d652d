#include "ravlo/loop.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "internal/operations.hpp"
#include "internal/transport/curl_loop.hpp"

namespace ravlo {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct Loop::Impl {
  Impl(const Ravlo& c, internal::Endpoint e, internal::Transport& transport,
       LoopOptions o)
      : client(c),
        endpoint(e),
        options(std::move(o)),
        curl(transport, options.maxInFlight) {}

  struct Operation {
    // Empty when the operation has no time limit; `limited` has to change with it.
    std::optional<Clock::time_point> deadline;
    std::chrono::milliseconds limit{0};
    // Set while a request is with `curl` and reset when its answer comes, so End cancels only a
    // request still under way.
    std::optional<internal::CurlLoop::Ticket> ticket;
    // Ends it with an error.
    std::function<void(Error)> fail;
  };

  template <class T>
  OperationID Start(internal::Step<T> s, Done<T> done,
                    std::chrono::milliseconds limit);
  template <class T>
  void Advance(OperationID id, internal::Step<T> s,
               const std::shared_ptr<Done<T>>& done);
  // Ends `id` now with `e`; its callback runs in the next Drain.
  void End(OperationID id, Error e);
  std::size_t EndAll(const Error& why);
  std::size_t Drain();
  void Expire();
  std::size_t RunUntil(std::optional<Clock::time_point> until, bool poll);

  const Ravlo& client;
  internal::Endpoint endpoint;
  // Stays declared before `curl`: the constructor reads maxInFlight from this member after moving
  // the argument into it.
  LoopOptions options;
  internal::CurlLoop curl;
  OperationID next = 1;
  std::unordered_map<OperationID, Operation> pending;
  std::size_t limited = 0;  // of `pending`, those with a deadline
  // Callbacks of the operations that ended, to run in order.
  std::deque<std::function<void()>> ended;
  // RunUntil clears the flag as it reads it, so one Stop ends one run, and a Stop made between
  // runs ends the next.
  std::atomic<bool> stop{false};
};

template <class T>
OperationID Loop::Impl::Start(internal::Step<T> s, Done<T> done,
                              std::chrono::milliseconds limit) {
  // Zero or less asks for the loop's own limit; if that is zero or less too, the operation gets no
  // deadline.
  if (limit.count() <= 0) limit = options.timeLimit;
  const OperationID id = next++;
  // Shared because both `fail` and the continuation of each request must reach the one callback.
  auto d = std::make_shared<Done<T>>(std::move(done));
  Operation op;
  if (limit.count() > 0) {
    op.deadline = Clock::now() + limit;
    op.limit = limit;
    ++limited;
  }
  op.fail = [d](Error e) {
    if (*d) (*d)(std::unexpected(std::move(e)));
  };
  // Entered before Advance, which ignores an unknown id. A step finished from the start, such as a
  // refused email address, leaves again at once, but its callback waits in `ended`, so the caller
  // has the id first.
  pending.emplace(id, std::move(op));
  Advance(id, std::move(s), d);
  return id;
}

template <class T>
void Loop::Impl::Advance(OperationID id, internal::Step<T> s,
                         const std::shared_ptr<Done<T>>& done) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  if (s.done) {
    if (it->second.deadline) --limited;
    pending.erase(it);
    // Held apart: the callback's function object holds a pointer, not a
    // record.
    auto r = std::make_shared<Result<T>>(std::move(*s.done));
    ended.push_back([done, r] {
      if (*done) (*done)(std::move(*r));
    });
    return;
  }
  it->second.ticket = curl.Send(
      std::move(s.request), [this, id, then = std::move(s.then),
                             done](Result<internal::HttpResponse> a) mutable {
        auto op = pending.find(id);
        if (op != pending.end()) op->second.ticket.reset();
        Advance(id, then(std::move(a)), done);
      });
}

void Loop::Impl::End(OperationID id, Error e) {
  auto it = pending.find(id);
  if (it == pending.end()) return;
  // Moved out because `fail` and the ticket are needed after the erase. The entry goes before the
  // cancel, so a continuation run from there would find nothing to advance.
  Operation op = std::move(it->second);
  if (op.deadline) --limited;
  pending.erase(it);
  if (op.ticket) curl.Cancel(*op.ticket);
  ended.push_back(
      [fail = std::move(op.fail), e = std::move(e)] { fail(std::move(e)); });
}

// Including what their callbacks start meanwhile; the count that ended.
std::size_t Loop::Impl::EndAll(const Error& why) {
  // Results already queued are reported as they are, not replaced by `why`. Callbacks may start
  // more, hence the rounds: with 3 and 5 pending and the callback of 3 starting 6, the first round
  // ends 3 and 5, the second ends 6, and the count is 3.
  std::size_t n = Drain();
  while (!pending.empty()) {
    std::vector<OperationID> ids;
    for (const auto& [id, op] : pending) ids.push_back(id);
    std::sort(ids.begin(), ids.end());  // in the order they were started
    for (OperationID id : ids) End(id, why);
    n += Drain();
  }
  return n;
}

std::size_t Loop::Impl::Drain() {
  std::size_t n = 0;
  while (!ended.empty()) {
    std::function<void()> report = std::move(ended.front());
    // Taken off the queue before it runs, since the callback may append to `ended` or run the loop
    // again.
    ended.pop_front();
    ++n;
    report();
  }
  return n;
}

void Loop::Impl::Expire() {
  if (limited == 0) return;
  const Clock::time_point now = Clock::now();
  std::vector<std::pair<OperationID, std::chrono::milliseconds>> late;
  for (const auto& [id, op] : pending) {
    if (op.deadline && now >= *op.deadline) late.emplace_back(id, op.limit);
  }
  // Pairs sort by id first, so the reports come in starting order. End erases from `pending`,
  // which is why the ids are collected before it is called.
  std::sort(late.begin(), late.end());
  for (auto [id, limit] : late) {
    End(id, Error("timed out after " + std::to_string(limit.count()) +
                      " ms, the operation's time limit",
                  ErrorKind::kTransport));
  }
}

std::size_t Loop::Impl::RunUntil(std::optional<Clock::time_point> until,
                                 bool poll) {
  std::size_t n = 0;
  // The first pass always gets its turn at `curl`, even for Poll or a RunFor of 0 ms; the Drain of
  // the second pass then reports what that turn finished.
  for (bool first = true;; first = false) {
    n += Drain();
    if (stop.exchange(false)) {
      return n + EndAll(Error("the loop was stopped before the operation ended",
                              ErrorKind::kCancelled));
    }
    if (pending.empty() && ended.empty()) return n;
    if (!first && poll) return n;
    Clock::time_point now = Clock::now();
    if (!first && until && now >= *until) return n;
    auto wait = std::chrono::milliseconds(60'000);
    if (poll) wait = std::chrono::milliseconds(0);
    if (until) {
      // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and a busy loop until
      // the time is reached.
      wait = std::min(
          wait, std::chrono::ceil<std::chrono::milliseconds>(*until - now));
    }
    if (limited > 0) {
      for (const auto& [id, op] : pending) {
        if (op.deadline) {
          wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(
                                    *op.deadline - now));
        }
      }
    }
    // A deadline already passed makes the wait negative, say -3 ms, which becomes 0 here.
    Result<bool> woken =
        curl.RunOnce(std::max(wait, std::chrono::milliseconds(0)));
    if (!woken) {
      // The multi handle failed: nothing pending can end otherwise.
      n += EndAll(woken.error());
      // The error went to the operations' callbacks, not to the caller; the next pass finds
      // nothing left and returns the count.
      continue;
    }
    if (*woken && options.woken) options.woken();
    Expire();
  }
}

Loop::Loop(const Ravlo& client, LoopOptions options)
    : impl_(std::make_unique<Impl>(client, client.endpoint(), *client.client,
                                   std::move(options))) {}

Loop::~Loop() {
  // The remaining callbacks run inside the destructor, so what they refer to must still exist.
  impl_->EndAll(Error("the loop was destroyed before the operation ended",
                      ErrorKind::kCancelled));
}

std::size_t Loop::Run() { return impl_->RunUntil(std::nullopt, false); }

std::size_t Loop::RunFor(std::chrono::milliseconds limit) {
  return impl_->RunUntil(Clock::now() + limit, false);
}

std::size_t Loop::Poll() { return impl_->RunUntil(std::nullopt, true); }

void Loop::Stop() {
  // The flag is set before the wake-up; in the other order the loop could wake, see no flag and go
  // back to waiting.
  impl_->stop.store(true);
  impl_->curl.Wake();
}

void Loop::Wake() { impl_->curl.Wake(); }

void Loop::WakeFromSignal() noexcept { impl_->curl.WakeFromSignal(); }

bool Loop::Cancel(OperationID id) {
  // Also false for an operation that has ended but whose callback has not run yet, though Pending
  // still counts it; its queued result stands.
  if (!impl_->pending.contains(id)) return false;
  impl_->End(id, Error("cancelled", ErrorKind::kCancelled));
  return true;
}

std::size_t Loop::Pending() const {
  return impl_->pending.size() + impl_->ended.size();
}

bool Loop::SpokeHttp2() const { return impl_->curl.SpokeHttp2(); }

OperationID Loop::AddUser(const User& u, Done<User> done,
                          std::chrono::milliseconds timeLimit) {
  return impl_->Start(internal::ops::AddUser(impl_->endpoint, u),
                      std::move(done), timeLimit);
}

OperationID Loop::FindUser(std::string_view term, Done<User> done,
                           std::chrono::milliseconds timeLimit) {
  return impl_->Start(internal::ops::FindUser(impl_->endpoint, term),
                      std::move(done), timeLimit);
}

OperationID Loop::SearchUsers(std::string_view term, Done<UserSearch> done,
                              std::chrono::milliseconds timeLimit) {
  return SearchUsers(
      term, [](const User&) { return true; }, std::move(done), timeLimit);
}

OperationID Loop::SearchUsers(std::string_view term,
                              std::function<bool(const User&)> keep,
                              Done<UserSearch> done,
                              std::chrono::milliseconds timeLimit) {
  return impl_->Start(
      internal::ops::SearchUsers(impl_->endpoint, term, std::move(keep)),
      std::move(done), timeLimit);
}

OperationID Loop::UserByIDWithStatus(std::string_view id,
                                     Done<WithStatus<User>> done,
                                     std::chrono::milliseconds timeLimit) {
  return impl_->Start(internal::ops::UserByID(impl_->endpoint, id),
                      std::move(done), timeLimit);
}

OperationID Loop::FindGroupsWithStatus(
    Done<WithStatus<std::vector<Group>>> done,
    std::chrono::milliseconds timeLimit) {
  return impl_->Start(internal::ops::FindGroups(impl_->endpoint),
                      std::move(done), timeLimit);
}

OperationID Loop::JoinGroup(std::string_view groupID, std::string_view userID,
                            Done<Answer> done,
                            std::chrono::milliseconds timeLimit) {
  return impl_->Start(
      internal::ops::JoinGroup(impl_->endpoint, groupID, userID),
      std::move(done), timeLimit);
}

OperationID Loop::AddAuthenticationSystem(const AuthenticationSystem& a,
                                          Done<void> done,
                                          std::chrono::milliseconds timeLimit) {
  return impl_->Start(
      internal::ops::AddAuthenticationSystem(impl_->endpoint, a),
      std::move(done), timeLimit);
}

OperationID Loop::FindAuthenticationSystemsWithStatus(
    Done<WithStatus<std::vector<AuthenticationSystem>>> done,
    std::chrono::milliseconds timeLimit) {
  return impl_->Start(internal::ops::FindAuthenticationSystems(impl_->endpoint),
                      std::move(done), timeLimit);
}

OperationID Loop::AuthenticationSystemByIDWithStatus(
    std::string_view id, Done<WithStatus<AuthenticationSystem>> done,
    std::chrono::milliseconds timeLimit) {
  return impl_->Start(
      internal::ops::AuthenticationSystemByID(impl_->endpoint, id),
      std::move(done), timeLimit);
}

}  // namespace ravlo
