// The client for a Ravlo server's administration interface.
//
// clang-format off
//
//   auto r = ravlo::NewRavlo({.Token = token, .RavloURL = "https://ravlo.example"});
//   auto user = r->FindUser("ada@example.org");
//   if (!user) {
//     std::puts(user.error().text().c_str());
//     return user.error().kind() == ravlo::ErrorKind::kNotFound ? 1 : 2;
//   }
//
// clang-format on
//
// Every operation sends one or two HTTPS requests with "Accept:
// application/json" and Basic authentication (user name "Token", the API
// token as password), blocks until they are answered and returns new records.
// A client may be used from several threads at once: each thread's calls run
// on a connection of its own, kept for its next call, so one thread makes one
// connection and one TLS handshake; the threads share only the DNS cache and
// TLS sessions, and no call waits on another's. One multiplexed connection
// for many requests in flight is a loop's job. The library
// starts no threads: the calling threads do the work.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ravlo/authentication_system.hpp"
#include "ravlo/error.hpp"
#include "ravlo/export.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

namespace ravlo {

// What a client is made from.
struct Config {
  std::string Token;     // the API token; sent as the Basic password
  std::string RavloURL;  // scheme, host and optional port; no trailing slash
};

// One HTTP exchange of an operation; a redirect hop is one of its own. It
// holds neither headers nor bodies, so never the token.
struct RequestTrace {
  std::string method{};    // "GET", "POST", "PUT"
  std::string target{};    // path and query: "/admin/users?term=ada%40x"
  int status = 0;          // 0 when no answer came
  std::string protocol{};  // "HTTP/1.1" or "HTTP/2"
  bool reusedConnection = false;
  std::chrono::microseconds elapsed{0};
};

// How a client behaves, beyond what it talks to.
struct Options {
  // Where FindUsers and AddToGroup write what they print; empty: standard
  // output. Called from whichever thread runs the operation, so from several
  // threads at once when they share the client.
  std::function<void(std::string_view)> print{};
  // A request not answered within this fails as a kTransport error; 0 is no
  // limit.
  std::chrono::milliseconds timeout{0};
  // Called once per HTTP exchange, on the thread that runs the operation.
  std::function<void(const RequestTrace&)> trace{};
  // What the bodies of the client's answers in flight may hold together, in
  // bytes, however many threads or streams share the client. An answer
  // whose body would go past it fails (kTransport, "METHOD URL: the answer
  // would exceed the client's budget of N bytes for answers in flight") and
  // frees what it held; the others go on. A body counts from its first byte
  // until the operation has it. Each answer is also capped at 256 MiB on its
  // own. 0 is no limit.
  std::size_t answerBudgetBytes = std::size_t{256} << 20;
  // A PEM file of the certificate authorities to trust, in place of
  // SSL_CERT_FILE and SSL_CERT_DIR (or the system's store); empty: those.
  std::string trustFile{};
  // The proxy for every request, in place of HTTPS_PROXY (NO_PROXY still
  // applies); empty: HTTPS_PROXY or https_proxy, if set.
  std::string proxy{};
  // When true, the reads (FindUser, SearchUsers, UserByID, FindUsers,
  // ListUsers, CountUsers, FindGroups and the authentication-system reads)
  // follow a redirect only within the origin they asked (the same scheme,
  // host and port). A redirect elsewhere is not sent: the read fails
  // (kTransport) with "GET URL: redirect to URL refused: this request
  // follows redirects only within its origin (the same scheme, host and
  // port)", so another server's answer never stands in for this one's.
  // False: every request follows up to ten redirects, a 301, 302 or 303 as
  // a GET. Either way the writes keep that rule, and JoinGroup follows none.
  bool sameOriginRedirects = false;
};

// The users that the server's search found, with the status of its answer
// (decoded whatever the status: a refusal usually decodes as no users).
struct UserSearch {
  std::vector<User> users{};
  int status = 0;
  std::string statusText{};  // "401 Unauthorized"
};

// A record or list with the status of the answer it was decoded from
// (decoded whatever the status).
template <class T>
struct WithStatus {
  T value{};
  int status = 0;
  std::string statusText{};  // "404 Not Found"
};

// The server's answer, as it came.
struct Answer {
  int status = 0;
  std::string statusText{};  // "404 Not Found"
  std::string body{};
  // Its Location header as sent ("https://elsewhere/x", "/x"); empty when
  // it had none. Where a redirect that was not followed pointed.
  std::string location{};
};

namespace internal {
class Transport;
struct ClientFactory;
struct Endpoint;
}  // namespace internal

class Loop;

class RAVLO_API Ravlo {
 public:
  Ravlo(const Ravlo&) = delete;
  Ravlo& operator=(const Ravlo&) = delete;
  ~Ravlo();

  // Users.

  // Creates `u` (POST /admin/users/). Fails with "Invalid email" (kInvalid),
  // sending nothing, when u.Email is not an e-mail address; with the response
  // body as text (kBody) when the status is not 200.
  [[nodiscard]] Result<User> AddUser(const User& u) const;
  // The full record of the first user that the server's search finds for
  // `term`: SearchUsers, then UserByID of the first hit. Fails with "User not
  // found" (kNotFound) when the search finds nobody; when its status was not
  // 200 the text says so: "User not found (the search was answered 401
  // Unauthorized)".
  [[nodiscard]] Result<User> FindUser(std::string_view term) const;
  // The server's search for `term` (GET /admin/users?term=...), one request.
  [[nodiscard]] Result<UserSearch> SearchUsers(std::string_view term) const;
  // The same search, keeping only the hits that `keep` accepts: each hit is
  // decoded and offered once, in the answer's order, so that a large answer
  // is held as its text, the hits kept and one hit more. It fails as
  // SearchUsers does: a failure anywhere in the answer fails the search,
  // whatever was offered before it; the status is carried the same way.
  [[nodiscard]] Result<UserSearch> SearchUsers(
      std::string_view term,
      const std::function<bool(const User&)>& keep) const;
  // The record of the user with identifier `id` (GET /admin/users/ID),
  // decoded whatever the status. An empty, "." or ".." identifier sends
  // nothing (kInvalid).
  [[nodiscard]] Result<User> UserByID(std::string_view id) const;
  // The same, with the answer's status.
  [[nodiscard]] Result<WithStatus<User>> UserByIDWithStatus(
      std::string_view id) const;
  // The first page (up to 1000) of the server's user list. Failures are
  // printed, one line each; what was decoded before one is still returned.
  [[nodiscard]] std::vector<User> FindUsers() const;
  // The same page, printing nothing: a failure is the result.
  [[nodiscard]] Result<std::vector<User>> ListUsers() const;
  // The same, with the answer's status.
  [[nodiscard]] Result<WithStatus<std::vector<User>>> ListUsersWithStatus()
      const;
  // The length of what FindUsers would return, printing what it prints,
  // without keeping the records.
  [[nodiscard]] std::size_t CountUsers() const;

  // Groups.

  // The groups that the server lists, in its order.
  [[nodiscard]] Result<std::vector<Group>> FindGroups() const;
  // The same, with the answer's status.
  [[nodiscard]] Result<WithStatus<std::vector<Group>>> FindGroupsWithStatus()
      const;
  // Adds `u` to `g` (a bodiless PUT) and prints "resp.Body " followed by the
  // server's answer, with no line break. Whatever the status, the answer is
  // the verdict; only a failure to send or read is an error. A redirect is
  // followed like any request's (a 301, 302 or 303 as a GET), and the last
  // answer printed. An empty ID sends nothing and fails with "User ID is
  // empty" or "Group ID is empty".
  [[nodiscard]] Result<void> AddToGroup(const User& u, const Group& g) const;
  // The PUT of AddToGroup, printing nothing and following no redirect: the
  // answer, whatever its status, is the result, and a 3xx comes back as it
  // is, with its Location in Answer::location (a redirect followed would
  // be no join). The same identifiers are refused.
  [[nodiscard]] Result<Answer> JoinGroup(std::string_view groupID,
                                         std::string_view userID) const;
  // Reserved; does nothing.
  void AddGroup() const;

  // Authentication systems.

  // Creates `a`; fails with the status text ("201 Created", kStatus) unless
  // the server answers 200.
  [[nodiscard]] Result<void> AddAuthenticationSystem(
      const AuthenticationSystem& a) const;
  // The systems that the server lists, in its order.
  [[nodiscard]] Result<std::vector<AuthenticationSystem>>
  FindAuthenticationSystems() const;
  // The same, with the answer's status.
  [[nodiscard]] Result<WithStatus<std::vector<AuthenticationSystem>>>
  FindAuthenticationSystemsWithStatus() const;
  // The first listed system whose name equals `name` byte for byte; fails
  // with "Authentication sysytem not found" (kNotFound).
  [[nodiscard]] Result<AuthenticationSystem> AuthenticationSystemByName(
      std::string_view name) const;
  // The system with identifier `id`, decoded whatever the status.
  [[nodiscard]] Result<AuthenticationSystem> AuthenticationSystemByID(
      std::string_view id) const;
  // The same, with the answer's status.
  [[nodiscard]] Result<WithStatus<AuthenticationSystem>>
  AuthenticationSystemByIDWithStatus(std::string_view id) const;

 private:
  friend struct internal::ClientFactory;
  friend class Loop;

  RAVLO_LOCAL Ravlo(std::string token, std::string url,
                    std::unique_ptr<internal::Transport> client,
                    Options options);

  [[nodiscard]] RAVLO_LOCAL internal::Endpoint endpoint() const;

  // "Basic ...": the token as every request sends it, encoded once.
  std::string authorization;
  std::string url;
  std::unique_ptr<internal::Transport> client;
  Options options;
};

// A client with the given token and base URL and a default HTTP client. It
// never fails and checks neither value; `c` is not kept.
[[nodiscard]] RAVLO_API std::unique_ptr<Ravlo> NewRavlo(const Config& c);
// The same, behaving as `o` says.
[[nodiscard]] RAVLO_API std::unique_ptr<Ravlo> NewRavlo(const Config& c,
                                                        Options o);

}  // namespace ravlo
