// Operations of a client on a loop the caller runs.
//
// clang-format off
//
//   ravlo::Loop loop(*client, {.maxInFlight = 64});
//   for (const std::string& email : roster) {
//     loop.SearchUsers(email, [&](ravlo::Result<ravlo::UserSearch> found) {
//       if (found && !found->users.empty()) {
//         loop.JoinGroup(group, found->users.front().ID, onJoined);
//       }
//     });
//   }
//   loop.Run();  // until every operation has ended
//
// clang-format on
//
// A loop owns one curl multi handle: its operations' requests are
// transfers on it, over HTTP/2 as streams of one connection and over
// HTTP/1.1 on a connection per transfer in flight, all on the thread that
// runs the loop. An operation sends what its blocking form sends (the same
// code builds, sends and decodes it: redirects, proxies, trust and the
// client's limits are the blocking calls'), and its completion callback gets
// the Result that the blocking form returns. The library starts no threads.
//
// Threads. A loop is driven by one thread at a time, the one that starts its
// operations and calls Run, RunFor or Poll; callbacks, and the client's trace
// and print callbacks for the loop's operations, run on it inside those
// calls, and may start or cancel operations. Only Stop, Wake and
// WakeFromSignal may be called from any thread. The client must outlive
// every loop that uses it.
//
// Every operation ends exactly once: with its result, with a cancelled error
// (kCancelled) after Cancel, with a time-limit error (kTransport) after its
// time limit, with kCancelled when the loop is stopped or destroyed
// first, or with kTransport naming the libcurl call should the multi handle
// itself fail (a CURLMcode). A callback that throws leaves the run call with the exception; the
// loop stays usable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "ravlo/authentication_system.hpp"
#include "ravlo/client.hpp"
#include "ravlo/error.hpp"
#include "ravlo/export.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

namespace ravlo {

// The completion callback of an operation giving a T.
template <class T>
using Done = std::function<void(Result<T>)>;

// Names a started operation, for Cancel; never 0, never reused by a loop.
using OperationID = std::uint64_t;

struct LoopOptions {
  // Transfers on the multi handle at once; the others wait in the order they
  // were started. At least 1. As many idle connections (100 at least) are
  // kept for reuse.
  std::size_t maxInFlight = 64;
  // The default time limit of an operation, from its start (its wait in the
  // queue included) to its end; 0 is none.
  std::chrono::milliseconds timeLimit{0};
  // Runs on the loop's thread, inside the run call, after a Wake or
  // WakeFromSignal.
  std::function<void()> woken{};
};

class RAVLO_API Loop {
 public:
  explicit Loop(const Ravlo& client, LoopOptions options = {});
  // Ends every pending operation with kCancelled, running its callback here.
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Running. Each returns the number of operations that ended in it.

  // Until no operation is pending, or Stop.
  std::size_t Run();
  // The same, for at most `limit`.
  std::size_t RunFor(std::chrono::milliseconds limit);
  // What can be done now, without waiting.
  std::size_t Poll();
  // Ends the run call in progress, or the next one: every operation pending
  // then ends with kCancelled ("the loop was stopped ..."), including those
  // its callbacks start meanwhile. From any thread.
  void Stop();
  // Makes the run call in progress, or the next one, run `woken`. From any
  // thread.
  void Wake();
  // Wake, for a signal handler: only an async-signal-safe write(2).
  void WakeFromSignal() noexcept;

  // Ends `id` with a cancelled error (kCancelled), its callback run inside
  // a run call; false when it is not pending.
  bool Cancel(OperationID id);
  // Operations started and not yet reported.
  [[nodiscard]] std::size_t Pending() const;
  // Whether an answer on this loop has come over HTTP/2, so that its
  // transfers to that server go as streams of one connection; false before
  // the first answer, and where each transfer in flight needs a connection
  // (and a TLS handshake) of its own.
  [[nodiscard]] bool SpokeHttp2() const;

  // Operations: each as the client's method of the same name. `timeLimit`
  // 0 takes LoopOptions::timeLimit.

  OperationID AddUser(const User& u, Done<User> done,
                      std::chrono::milliseconds timeLimit = {});
  OperationID FindUser(std::string_view term, Done<User> done,
                       std::chrono::milliseconds timeLimit = {});
  OperationID SearchUsers(std::string_view term, Done<UserSearch> done,
                          std::chrono::milliseconds timeLimit = {});
  // `keep` is called on the loop's thread, once per hit.
  OperationID SearchUsers(std::string_view term,
                          std::function<bool(const User&)> keep,
                          Done<UserSearch> done,
                          std::chrono::milliseconds timeLimit = {});
  OperationID UserByIDWithStatus(std::string_view id,
                                 Done<WithStatus<User>> done,
                                 std::chrono::milliseconds timeLimit = {});
  OperationID FindGroupsWithStatus(Done<WithStatus<std::vector<Group>>> done,
                                   std::chrono::milliseconds timeLimit = {});
  OperationID JoinGroup(std::string_view groupID, std::string_view userID,
                        Done<Answer> done,
                        std::chrono::milliseconds timeLimit = {});
  OperationID AddAuthenticationSystem(const AuthenticationSystem& a,
                                      Done<void> done,
                                      std::chrono::milliseconds timeLimit = {});
  OperationID FindAuthenticationSystemsWithStatus(
      Done<WithStatus<std::vector<AuthenticationSystem>>> done,
      std::chrono::milliseconds timeLimit = {});
  OperationID AuthenticationSystemByIDWithStatus(
      std::string_view id, Done<WithStatus<AuthenticationSystem>> done,
      std::chrono::milliseconds timeLimit = {});

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ravlo
