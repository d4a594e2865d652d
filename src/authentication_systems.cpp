/*
 * Creates, lists and looks up authentication systems through the server's admin HTTP paths. The
 * functions in internal::ops take an Endpoint and describe each request as a Step, and the Ravlo
 * methods run that Step with internal::Block on the client's transport. The plain lookups build on
 * their WithStatus counterparts and drop the HTTP status, while the lookup by name searches the
 * whole fetched list.
 */
#include <string>
#include <utility>
#include <vector>

#include "internal/operations.hpp"
#include "internal/request.hpp"
#include "internal/text/escape.hpp"
#include "ravlo/client.hpp"

namespace ravlo {

namespace {
constexpr std::string_view kPath = "/admin/system/authentication-systems/";
}

namespace internal::ops {

Step<void> AddAuthenticationSystem(const Endpoint& e,
                                   const AuthenticationSystem& a) {
  auto body = EncodeJSON(a);
  // An encoding failure ends the step here with kInvalid, so nothing is sent.
  if (!body) {
    return Finished<void>(Fail(body.error().text(), ErrorKind::kInvalid));
  }
  return Sending<void>(
      e, "POST", kPath,
      [](Result<HttpResponse> resp) -> Result<void> {
        if (!resp) return std::unexpected(resp.error());
        // Only 200 counts as success: a 201 or 204 becomes a kStatus error with the server's
        // status text as its message and the code kept beside it.
        if (resp->status != 200) {
          return Fail(std::move(resp->statusText), ErrorKind::kStatus,
                      resp->status);
        }
        return {};
      },
      std::move(*body), /*discardBody=*/true);
}

Step<WithStatus<std::vector<AuthenticationSystem>>> FindAuthenticationSystems(
    const Endpoint& e) {
  using Listed = WithStatus<std::vector<AuthenticationSystem>>;
  return Mapped<Listed>(
      Fetching<AuthenticationSystems>(e, kPath),
      [](Fetched<AuthenticationSystems>&& f) -> Result<Listed> {
        return Listed{std::move(f.value.AuthenticationSystems), f.status,
                      std::move(f.statusText)};
      });
}

Step<WithStatus<AuthenticationSystem>> AuthenticationSystemByID(
    const Endpoint& e, std::string_view id) {
  using Got = WithStatus<AuthenticationSystem>;
  auto segment = PathSegment(id);
  // An ID that PathSegment refuses gives a finished step with that error, so no request goes out.
  if (!segment) return Finished<Got>(std::unexpected(segment.error()));
  return Fetching<AuthenticationSystem>(e, std::string(kPath) + *segment);
}

}  // namespace internal::ops

Result<void> Ravlo::AddAuthenticationSystem(
    const AuthenticationSystem& a) const {
  return internal::Block(*client,
                         internal::ops::AddAuthenticationSystem(endpoint(), a));
}

Result<WithStatus<std::vector<AuthenticationSystem>>>
Ravlo::FindAuthenticationSystemsWithStatus() const {
  return internal::Block(*client,
                         internal::ops::FindAuthenticationSystems(endpoint()));
}

Result<std::vector<AuthenticationSystem>> Ravlo::FindAuthenticationSystems()
    const {
  auto list = FindAuthenticationSystemsWithStatus();
  if (!list) return std::unexpected(list.error());
  return std::move(list->value);
}

Result<AuthenticationSystem> Ravlo::AuthenticationSystemByName(
    std::string_view name) const {
  auto list = FindAuthenticationSystemsWithStatus();
  if (!list) return std::unexpected(list.error());
  // The match is exact and case-sensitive, and of several systems with the same name the first in
  // the server's order wins.
  for (auto& a : list->value) {
    if (a.Name == name) return std::move(a);
  }
  // The status is that of the list answer, so a missing name after a 200 gives kNotFound with
  // status 200.
  return Fail("Authentication sysytem not found", ErrorKind::kNotFound,
              list->status);
}

Result<WithStatus<AuthenticationSystem>>
Ravlo::AuthenticationSystemByIDWithStatus(std::string_view id) const {
  return internal::Block(
      *client, internal::ops::AuthenticationSystemByID(endpoint(), id));
}

Result<AuthenticationSystem> Ravlo::AuthenticationSystemByID(
    std::string_view id) const {
  auto got = AuthenticationSystemByIDWithStatus(id);
  if (!got) return std::unexpected(got.error());
  return std::move(got->value);
}

}  // namespace ravlo
