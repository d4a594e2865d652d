// The client for a Ravlo server's administration interface.
//
//   auto r = ravlo::NewRavlo({.Token = token, .RavloURL =
//   "https://ravlo.example"}); auto user = r->FindUser("ada@example.org"); if
//   (!user) std::puts(user.error().text().c_str());
//
// Every operation sends one or two HTTPS requests with "Accept:
// application/json" and Basic authentication (user name "Token", the API
// token as password), blocks until they are answered and returns new records.
// A client may be used from several threads at once; requests of one thread
// reuse one connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ravlo/authentication_system.hpp"
#include "ravlo/error.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

namespace ravlo {

// What a client is made from.
struct Config {
  std::string Token;     // the API token; sent as the Basic password
  std::string RavloURL;  // scheme, host and optional port; no trailing slash
};

namespace internal {
class Transport;
struct ClientFactory;
}  // namespace internal

class Ravlo {
 public:
  Ravlo(const Ravlo&) = delete;
  Ravlo& operator=(const Ravlo&) = delete;
  ~Ravlo();

  // Users.

  // Creates `u` (POST /admin/users/). Fails with "Invalid email", sending
  // nothing, when u.Email is not an e-mail address; with the response body as
  // text when the status is not 200.
  [[nodiscard]] Result<User> AddUser(const User& u) const;
  // The full record of the first user that the server's search finds for
  // `term`. Fails with "User not found" when the search finds nobody.
  [[nodiscard]] Result<User> FindUser(std::string_view term) const;
  // The first page (up to 1000) of the server's user list. Failures are
  // printed, one line each; what was decoded before one is still returned.
  [[nodiscard]] std::vector<User> FindUsers() const;

  // Groups.

  // The groups that the server lists, in its order.
  [[nodiscard]] Result<std::vector<Group>> FindGroups() const;
  // Adds `u` to `g` (a bodiless PUT) and prints "resp.Body " followed by the
  // server's answer, with no line break. Whatever the status, the answer is
  // the verdict; only a failure to send or read is an error. An empty ID
  // sends nothing and fails with "User ID is empty" or "Group ID is empty".
  [[nodiscard]] Result<void> AddToGroup(const User& u, const Group& g) const;
  // Reserved; does nothing.
  void AddGroup() const;

  // Authentication systems.

  // Creates `a`; fails with the status text ("201 Created") unless the
  // server answers 200.
  [[nodiscard]] Result<void> AddAuthenticationSystem(
      const AuthenticationSystem& a) const;
  // The systems that the server lists, in its order.
  [[nodiscard]] Result<std::vector<AuthenticationSystem>>
  FindAuthenticationSystems() const;
  // The first listed system whose name equals `name` byte for byte; fails
  // with "Authentication sysytem not found".
  [[nodiscard]] Result<AuthenticationSystem> AuthenticationSystemByName(
      std::string_view name) const;
  // The system with identifier `id`, decoded whatever the status.
  [[nodiscard]] Result<AuthenticationSystem> AuthenticationSystemByID(
      std::string_view id) const;

 private:
  friend struct internal::ClientFactory;

  Ravlo(std::string token, std::string url,
        std::unique_ptr<internal::Transport> client,
        std::function<void(std::string_view)> print);

  std::string token;
  std::string url;
  std::unique_ptr<internal::Transport> client;
  // Where the operations that print (FindUsers, AddToGroup) write.
  std::function<void(std::string_view)> print;
};

// A client with the given token and base URL and a default HTTP client. It
// never fails and checks neither value; `c` is not kept.
[[nodiscard]] std::unique_ptr<Ravlo> NewRavlo(const Config& c);

}  // namespace ravlo
