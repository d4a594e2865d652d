// The loop itself, over real HTTPS on loopback: many operations in flight,
// callbacks that start more, the bound on transfers, time limits,
// cancellation, stop and destruction with operations pending, wake-ups from
// other threads and from a signal path, and servers that reset or stall.
// `make test-sanitize` runs these under ASan and TSan.
#include "ravlo/loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ravlo/ravlo.hpp"
#include "support/daemon.hpp"
#include "support/fake_transport.hpp"
#include "support/files.hpp"
#include "support/http2_front.hpp"
#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "support/pki.hpp"
#include "support/sandbox.hpp"
#include "support/stall.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

using std::chrono::milliseconds;

// What each callback got, by operation: a test checks that each ran once.
template <class T>
struct Outcomes {
  // Each operation keeps a list rather than one slot, so a callback that runs twice shows as size
  // 2 and one that never runs as size 0.
  std::map<OperationID, std::vector<Result<T>>> got;
  // Takes a pointer because the ID exists only once the starting call has returned, while the
  // callback has to be passed into that call. The pointer is read when the callback runs, so the
  // variable behind it and this object must both stay in place until then.
  Done<T> For(OperationID* id) {
    return [this, id](Result<T> r) { got[*id].push_back(std::move(r)); };
  }
};

class LoopTest : public TransportTest {
 protected:
  std::unique_ptr<Ravlo> Client(const std::string& url, Options o = {}) {
    return NewRavlo({.Token = "secret", .RavloURL = url}, std::move(o));
  }
};

// Search, the user's record, then the join, each started from the callback
// of the one before, for every address at once; every answer must be the
// right one, and nothing may be reported twice.
void enrolOnTheLoop(Loop& loop) {
  struct Known {
    std::string email, id;
  };
  const std::vector<Known> known = {
      {"admin@brenlo.example", "0b6f4c1e-5d2a-4f0e-9a51-3c7d2e8f1a01"},
      {"student@brenlo.example", "5a3e9c27-8b14-4d6f-b2a0-7e1c9d4f6b12"},
      {"teacher@brenlo.example", "8c2d7e41-3f5a-4b9c-8d1e-2a6f4c8e0b23"},
  };
  // 40 rounds over three users: i % 3 gives the first user 14 chains and the other two 13 each, so
  // the same lookups are in progress several times over.
  constexpr int kRounds = 40;
  // The callbacks write to these locals by reference and without a lock. That relies on their
  // running inside Run, on this thread and before this frame ends.
  std::vector<std::string> failures;
  int joined = 0;
  std::string group;
  loop.FindGroupsWithStatus([&](Result<WithStatus<std::vector<Group>>> g) {
    if (!g || g->status != 200 || g->value.size() != 3) {
      failures.push_back("groups");
      return;
    }
    // Set before the first search starts, because the join callbacks read it by reference much
    // later.
    group = g->value[1].ID;
    for (int i = 0; i < kRounds; ++i) {
      const Known& k = known[i % known.size()];
      // k is copied into the callback, as the loop variable's scope may have ended by the time the
      // answer arrives.
      loop.SearchUsers(k.email, [&, k](Result<UserSearch> s) {
        // A failed step records itself and starts nothing further, so its chain also leaves
        // `joined` short of kRounds.
        if (!s || s->users.empty()) return failures.push_back("search");
        loop.UserByIDWithStatus(
            s->users.front().ID, [&, k](Result<WithStatus<User>> u) {
              // Compared with this chain's own copy of k: an answer handed to the wrong operation
              // would be well formed but carry another user's email or ID.
              if (!u || u->status != 200 || u->value.Email != k.email ||
                  u->value.ID != k.id) {
                return failures.push_back("user " + k.email);
              }
              loop.JoinGroup(group, u->value.ID, [&](Result<ravlo::Answer> a) {
                if (!a || a->status != 200) return failures.push_back("join");
                ++joined;
              });
            });
      });
    }
  });
  // One operation is pending here. The callbacks add 40 searches, 40 lookups and 40 joins, 121
  // operations in all, and Run has to stay until those are done too.
  loop.Run();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(joined, kRounds);
  EXPECT_EQ(loop.Pending(), 0u);
}

TEST_F(LoopTest, CallbacksStartOperationsOverHttp1) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  TrustTestCA();
  auto client = NewRavlo({.Token = server.token(), .RavloURL = server.url()});
  // The first callback starts 40 searches at once, five times this bound, so most of them have to
  // wait for a slot.
  Loop loop(*client, {.maxInFlight = 8});
  enrolOnTheLoop(loop);
  // A connection per transfer in flight, each kept for the next.
  EXPECT_LE(server.stats().connections, 8u);
  EXPECT_FALSE(loop.SpokeHttp2());
}

TEST_F(LoopTest, CallbacksStartOperationsOverHttp2OnOneConnection) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  TempDir dir;
  Daemon front;
  ASSERT_TRUE(
      StartHttp2Front(front, server.port(), dir.path(), "$remote_port"));
  TrustTestCA();
  auto client = NewRavlo(
      {.Token = server.token(),
       .RavloURL = "https://127.0.0.1:" + std::to_string(front.port())});
  // Each of the 40 chains has one operation going at a time, so a bound of 64 holds none of them
  // back and they can all share the connection at once.
  Loop loop(*client, {.maxInFlight = 64});
  EXPECT_FALSE(loop.SpokeHttp2()) << "nothing answered yet";
  enrolOnTheLoop(loop);
  EXPECT_TRUE(loop.SpokeHttp2());
  // Each log line is just the client's port. Separate connections open at the same time have
  // different ports, so the number of distinct lines tells how many were used.
  std::set<std::string> ports;
  std::istringstream log(ReadFile(dir.path() + "/access.log"));
  for (std::string line; std::getline(log, line);) ports.insert(line);
  EXPECT_EQ(ports.size(), 1u) << "one connection, one TLS handshake";
}

// Holds requests until `together` have arrived, then lets that many go:
// more than the bound in flight would show as a larger crowd, and a
// smaller bound could never fill one.
class Crowds {
 public:
  explicit Crowds(int together) : together_(together) {}
  // Blocks the calling thread until its crowd is full, so the peer has to serve several
  // connections at the same time for this to finish.
  Reply operator()(const std::string&) {
    std::unique_lock lock(mu_);
    // With together_ at 4, arrivals 0 to 3 form crowd 0 and wait for arrived_ to reach 4; arrivals
    // 4 to 7 form crowd 1 and wait for 8.
    const int crowd = arrived_++ / together_;
    ++here_;
    largest_ = std::max(largest_, here_);
    // Wakes every waiter, since the arrival that fills a crowd must free all the others in it; its
    // own condition already holds, so it does not block.
    changed_.notify_all();
    // Tests arrived_, which only grows, and not here_, which falls as requests leave: a thread
    // that wakes late still finds its condition true.
    changed_.wait(lock, [&] { return arrived_ >= (crowd + 1) * together_; });
    // Counted out before the answer is returned, so a request sent in reply to that answer is not
    // added to a crowd that has already ended.
    --here_;
    return Answer("HTTP/1.1 200 OK", R"({"Groups":[]})");
  }
  int largest() {
    std::lock_guard lock(mu_);
    return largest_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int together_;
  int arrived_ = 0;
  int here_ = 0;
  int largest_ = 0;
};

TEST_F(LoopTest, KeepsToItsBoundOnTransfersInFlightAndQueuesTheRest) {
  constexpr int kBound = 4;
  Crowds crowds(kBound);
  // Wrapped in a lambda that refers to `crowds`, because an object holding a mutex cannot be
  // copied into the peer.
  RawTlsPeer peer([&](const std::string& r) { return crowds(r); });
  auto client = Client(peer.url());
  Loop loop(*client, {.maxInFlight = kBound});
  Outcomes<WithStatus<std::vector<Group>>> out;
  // The count must be a multiple of the bound: 20 requests make five crowds of 4, whereas 22 would
  // leave the last two waiting for a crowd that never fills. The vector gets its full size first,
  // so the addresses given to For stay valid.
  std::vector<OperationID> ids(5 * kBound);
  for (auto& id : ids) id = loop.FindGroupsWithStatus(out.For(&id));
  EXPECT_EQ(loop.Run(), ids.size());
  for (OperationID id : ids) {
    // Asserted before element 0 is read, since looking up an ID without an outcome creates an
    // empty list.
    ASSERT_EQ(out.got[id].size(), 1u);
    EXPECT_TRUE(out.got[id][0].has_value()) << out.got[id][0].error().text();
  }
  EXPECT_EQ(crowds.largest(), kBound);
  // Idle connections are kept as many as in flight: no new handshakes.
  EXPECT_EQ(peer.connections(), kBound);
}

// Holds "/admin/users/stall" until released, resets the connection of
// "/admin/users/reset", and answers the rest at once with no groups.
struct Stalls {
  Reply operator()(const std::string& request) {
    // The space after the path is part of the match, so a longer path with the same beginning is
    // not caught.
    if (request.starts_with("GET /admin/users/reset ")) {
      return Reply().Close(false);
    }
    // Once released, a held request goes on to the ordinary answer below.
    if (request.starts_with("GET /admin/users/stall ")) stall.Hold();
    return Answer("HTTP/1.1 200 OK", R"({"Groups":[]})");
  }
  Stall stall;
};

TEST_F(LoopTest, AStalledOrResetOperationEndsAloneAndTheRestGoOn) {
  Stalls stalls;
  RawTlsPeer peer([&](const std::string& r) { return stalls(r); });
  // Locals are destroyed in reverse order, so being declared after the peer makes this go first,
  // while the peer still exists.
  ReleasedFirst released{stalls.stall};
  auto client = Client(peer.url());
  Loop loop(*client, {.maxInFlight = 8});
  Outcomes<WithStatus<User>> users;
  Outcomes<WithStatus<std::vector<Group>>> groups;
  // Taking the variable's address inside its own initializer is allowed. Its value is read only
  // when the callback runs, after the assignment.
  OperationID stalled =
      loop.UserByIDWithStatus("stall", users.For(&stalled), milliseconds(300));
  OperationID reset = loop.UserByIDWithStatus("reset", users.For(&reset));
  // The stalled operation can occupy one of the 8 slots until its 300 ms are up; the 20 here must
  // get through the remaining ones.
  std::vector<OperationID> ids(20);
  for (auto& id : ids) id = loop.FindGroupsWithStatus(groups.For(&id));
  loop.Run();

  ASSERT_EQ(users.got[stalled].size(), 1u);
  ASSERT_FALSE(users.got[stalled][0].has_value());
  EXPECT_EQ(users.got[stalled][0].error().kind(), ErrorKind::kTransport);
  EXPECT_EQ(users.got[stalled][0].error().text(),
            "timed out after 300 ms, the operation's time limit");
  ASSERT_EQ(users.got[reset].size(), 1u);
  ASSERT_FALSE(users.got[reset][0].has_value());
  EXPECT_EQ(users.got[reset][0].error().kind(), ErrorKind::kTransport);
  EXPECT_TRUE(users.got[reset][0].error().text().starts_with(
      "GET " + peer.url("/admin/users/reset: ")))
      << users.got[reset][0].error().text();
  for (OperationID id : ids) {
    ASSERT_EQ(groups.got[id].size(), 1u);
    EXPECT_TRUE(groups.got[id][0].has_value());
  }
}

TEST_F(LoopTest, TheClientsRequestTimeLimitHoldsOnTheLoop) {
  Stalls stalls;
  RawTlsPeer peer([&](const std::string& r) { return stalls(r); });
  ReleasedFirst released{stalls.stall};
  // The limit is set on the client and the operation is given none of its own. The expected text
  // therefore names the request and its URL, unlike the text for an operation's limit.
  auto client = Client(peer.url(), {.timeout = milliseconds(200)});
  Loop loop(*client);
  Outcomes<WithStatus<User>> users;
  OperationID id = loop.UserByIDWithStatus("stall", users.For(&id));
  loop.Run();
  ASSERT_EQ(users.got[id].size(), 1u);
  ASSERT_FALSE(users.got[id][0].has_value());
  EXPECT_EQ(users.got[id][0].error().text(),
            "GET " + peer.url("/admin/users/stall") +
                ": timed out after 200 ms, the request's time limit");
}

TEST_F(LoopTest, CancelEndsOneOperationOnceWithACancelledError) {
  Stalls stalls;
  RawTlsPeer peer([&](const std::string& r) { return stalls(r); });
  ReleasedFirst released{stalls.stall};
  auto client = Client(peer.url());
  OperationID inFlight = 0;
  // The woken callback is handed to the constructor, so it reaches the loop through this pointer,
  // which must be set before anything can wake the loop.
  Loop* running = nullptr;
  // Cancelled on the loop's thread once its request has reached the server.
  Loop loop(*client, {.woken = [&] {
    EXPECT_TRUE(running->Cancel(inFlight));
    // The first call has already ended the operation, so a second one finds nothing to cancel and
    // must not cause another callback.
    EXPECT_FALSE(running->Cancel(inFlight));
  }});
  running = &loop;
  Outcomes<WithStatus<User>> users;
  Outcomes<WithStatus<std::vector<Group>>> groups;
  inFlight = loop.UserByIDWithStatus("stall", users.For(&inFlight));
  // Aimed at the stalling path as well, so that no quick answer could end it in place of the
  // cancellation.
  OperationID never = loop.UserByIDWithStatus("stall", users.For(&never));
  OperationID other = loop.FindGroupsWithStatus(groups.For(&other));
  // Cancelled before it was sent.
  EXPECT_TRUE(loop.Cancel(never));
  EXPECT_FALSE(loop.Cancel(never + 100));
  // Waits until the server holds the request; an earlier wake-up could cancel it before it was
  // sent. Declared after the loop, the thread is joined before the loop is destroyed.
  std::jthread watcher([&] {
    stalls.stall.WaitForHeld(1);
    loop.Wake();
  });
  // The count includes `never`, although it was cancelled before Run began.
  EXPECT_EQ(loop.Run(), 3u);
  for (OperationID id : {inFlight, never}) {
    ASSERT_EQ(users.got[id].size(), 1u);
    ASSERT_FALSE(users.got[id][0].has_value());
    EXPECT_EQ(users.got[id][0].error().kind(), ErrorKind::kCancelled);
    EXPECT_EQ(users.got[id][0].error().text(), "cancelled");
  }
  ASSERT_EQ(groups.got[other].size(), 1u);
  EXPECT_TRUE(groups.got[other][0].has_value());
  EXPECT_EQ(loop.Pending(), 0u);
}

TEST_F(LoopTest, StopFromAnotherThreadEndsEveryPendingOperationOnce) {
  Stalls stalls;
  RawTlsPeer peer([&](const std::string& r) { return stalls(r); });
  ReleasedFirst released{stalls.stall};
  auto client = Client(peer.url());
  Loop loop(*client, {.maxInFlight = 3});
  Outcomes<WithStatus<User>> users;
  std::vector<OperationID> ids(6);  // three in flight, three queued
  for (auto& id : ids) id = loop.UserByIDWithStatus("stall", users.For(&id));
  std::jthread stopper([&] {
    // Three is as many as can arrive: the held requests keep all the slots, so waiting for a
    // fourth would not end.
    stalls.stall.WaitForHeld(3);
    loop.Stop();
  });
  EXPECT_EQ(loop.Run(), ids.size());
  for (OperationID id : ids) {
    ASSERT_EQ(users.got[id].size(), 1u);
    ASSERT_FALSE(users.got[id][0].has_value());
    EXPECT_EQ(users.got[id][0].error().kind(), ErrorKind::kCancelled);
  }
  EXPECT_EQ(loop.Pending(), 0u);
}

TEST_F(LoopTest, ASignalPathWakeUpRunsWokenOnTheLoopsThread) {
  Stalls stalls;
  RawTlsPeer peer([&](const std::string& r) { return stalls(r); });
  ReleasedFirst released{stalls.stall};
  auto client = Client(peer.url());
  // A default-constructed ID stands for no thread, so the comparison below also fails if woken
  // never runs.
  std::thread::id wokenOn;
  Loop* running = nullptr;
  Loop loop(*client, {.woken = [&] {
    wokenOn = std::this_thread::get_id();
    // Without this Run would not return, as the one operation stays held and has no time limit
    // here.
    running->Stop();
  }});
  running = &loop;
  Outcomes<WithStatus<User>> users;
  OperationID id = loop.UserByIDWithStatus("stall", users.For(&id));
  std::jthread signaller([&] {
    stalls.stall.WaitForHeld(1);
    loop.WakeFromSignal();
  });
  loop.Run();
  EXPECT_EQ(wokenOn, std::this_thread::get_id());
  ASSERT_EQ(users.got[id].size(), 1u);
  EXPECT_EQ(users.got[id][0].error().kind(), ErrorKind::kCancelled);
}

TEST_F(LoopTest, DestroyingTheLoopEndsWhatIsPending) {
  Stalls stalls;
  RawTlsPeer peer([&](const std::string& r) { return stalls(r); });
  ReleasedFirst released{stalls.stall};
  auto client = Client(peer.url());
  // Declared outside the inner block because the loop's destructor runs the callbacks, which write
  // to both of these.
  Outcomes<WithStatus<User>> users;
  std::vector<OperationID> ids(3);
  {
    Loop loop(*client, {.maxInFlight = 2});
    for (auto& id : ids) id = loop.UserByIDWithStatus("stall", users.For(&id));
    // Poll is used because Run would wait for operations that nothing releases before the block
    // ends.
    loop.Poll();  // two on their way, one queued
  }
  for (OperationID id : ids) {
    ASSERT_EQ(users.got[id].size(), 1u);
    ASSERT_FALSE(users.got[id][0].has_value());
    EXPECT_EQ(users.got[id][0].error().kind(), ErrorKind::kCancelled);
    EXPECT_EQ(users.got[id][0].error().text(),
              "the loop was destroyed before the operation ended");
  }
}

// The loop runs the blocking path's exchange code, so its rules hold:
// redirects keep Authorization only where it may travel, and what is
// refused before sending is refused the same way.
TEST_F(LoopTest, RedirectsAndRefusalsAreTheBlockingPaths) {
  RawTlsPeer elsewhere(Answer("HTTP/1.1 200 OK", R"({"Groups":[]})"));
  RawTlsPeer peer([&](const std::string& request) -> Reply {
    // A read's redirect is followed; a join's is its answer.
    if (request.starts_with("GET /admin/groups/ ") ||
        request.starts_with("PUT /admin/groups/g1/users/u1 ")) {
      return Answer("HTTP/1.1 302 Found", "",
                    "Location: " + elsewhere.url("/moved") + "\r\n");
    }
    return Answer("HTTP/1.1 404 Not Found", "");
  });
  auto client = Client(peer.url());
  Loop loop(*client);
  // An empty optional means the callback never ran, which the assertions below tell apart from a
  // callback that got an error.
  std::optional<Result<WithStatus<std::vector<Group>>>> groups;
  std::optional<Result<User>> added;
  loop.FindGroupsWithStatus([&](auto r) { groups = std::move(r); });
  loop.AddUser(User{}, [&](auto r) { added = std::move(r); });
  std::optional<Result<ravlo::Answer>> joined;
  loop.JoinGroup("g1", "u1", [&](auto r) { joined = std::move(r); });
  loop.Run();
  ASSERT_TRUE(joined && joined->has_value());
  EXPECT_EQ((*joined)->status, 302);
  EXPECT_EQ((*joined)->location, elsewhere.url("/moved"));
  ASSERT_TRUE(groups && groups->has_value());
  EXPECT_EQ((*groups)->status, 200);
  // One request, not two: the read's redirect arrived here and the join's did not.
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_TRUE(elsewhere.requests()[0].starts_with("GET /moved "));
  EXPECT_EQ(elsewhere.requests()[0].find("Authorization"), std::string::npos);
  ASSERT_TRUE(added && !added->has_value());
  // The blocking call on the same client supplies the expected value, so the whole error is
  // compared and not just its kind.
  EXPECT_EQ(added->error(), client->AddUser(User{}).error());
}

TEST_F(LoopTest, TheClientsAnswerBudgetHoldsOnTheLoop) {
  RawTlsPeer peer([](const std::string& request) -> Reply {
    if (request.starts_with("GET /admin/users/big ")) {
      // Leading spaces are valid before a JSON value, so these 2002 bytes can be refused for their
      // size but not for their form.
      return Answer("HTTP/1.1 200 OK", std::string(2000, ' ') + "{}");
    }
    return Answer("HTTP/1.1 200 OK", R"({"Groups":[]})");
  });
  auto client = Client(peer.url(), {.answerBudgetBytes = 1000});
  Loop loop(*client);
  std::optional<Result<WithStatus<User>>> big;
  std::optional<Result<WithStatus<std::vector<Group>>>> small;
  loop.UserByIDWithStatus("big", [&](auto r) { big = std::move(r); });
  loop.FindGroupsWithStatus([&](auto r) { small = std::move(r); });
  loop.Run();
  ASSERT_TRUE(big && !big->has_value());
  EXPECT_NE(big->error().text().find("the client's budget of 1000 bytes"),
            std::string::npos)
      << big->error().text();
  ASSERT_TRUE(small && small->has_value());
}

// A client on another transport (a test's fake) runs its operations on the
// loop too, each request through the transport's own Send.
TEST(LoopOnAFake, GivesWhatTheBlockingFormsGive) {
  FakeClient c;
  // The answers are queued in the order they are used: the search, the fetch of the user by ID,
  // then the join.
  c.fake->answer(200, R"({"Users":[{"ID":"u1","Email":"a@x.example"}]})");
  c.fake->answer(200, R"({"ID":"u1","Email":"a@x.example"})");
  c.fake->answer(201, "made", "201 Created");
  Loop loop(*c);
  std::optional<Result<User>> found;
  std::optional<Result<ravlo::Answer>> joined;
  loop.FindUser("a@x.example", [&](Result<User> u) {
    // Copied and not moved, because u is read again on the next line for the join.
    found = u;
    loop.JoinGroup("g1", u ? u->ID : "",
                   [&](Result<ravlo::Answer> a) { joined = a; });
  });
  EXPECT_EQ(loop.Pending(), 1u);
  // FindUser and the join it starts are two operations, yet three requests are sent, since
  // FindUser makes two of them.
  EXPECT_EQ(loop.Run(), 2u);
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->ID, "u1");
  ASSERT_TRUE(joined && joined->has_value());
  EXPECT_EQ((*joined)->status, 201);
  EXPECT_EQ((*joined)->body, "made");
  ASSERT_EQ(c.fake->sent.size(), 3u);
  EXPECT_EQ(c.fake->sent[2].method, "PUT");
  EXPECT_EQ(c.fake->sent[2].url(),
            "https://ravlo.test/admin/groups/g1/users/u1");
}

}  // namespace
}  // namespace ravlo::test
