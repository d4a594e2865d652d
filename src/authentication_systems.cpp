#include <string>
#include <utility>
#include <vector>

#include "internal/request.hpp"
#include "internal/text/escape.hpp"
#include "ravlo/client.hpp"

namespace ravlo {

namespace {
constexpr std::string_view kPath = "/admin/system/authentication-systems/";
}

Result<void> Ravlo::AddAuthenticationSystem(
    const AuthenticationSystem& a) const {
  auto body = EncodeJSON(a);
  if (!body) return std::unexpected(body.error());
  auto resp = internal::Do({token, url, *client}, "POST", kPath,
                           std::move(*body), /*discardBody=*/true);
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) return Fail(std::move(resp->statusText));
  return {};
}

Result<std::vector<AuthenticationSystem>> Ravlo::FindAuthenticationSystems()
    const {
  auto list =
      internal::GetJSON<AuthenticationSystems>({token, url, *client}, kPath);
  if (!list) return std::unexpected(list.error());
  return std::move(list->AuthenticationSystems);
}

Result<AuthenticationSystem> Ravlo::AuthenticationSystemByName(
    std::string_view name) const {
  auto list = FindAuthenticationSystems();
  if (!list) return std::unexpected(list.error());
  for (auto& a : *list) {
    if (a.Name == name) return std::move(a);
  }
  return Fail("Authentication sysytem not found");
}

Result<AuthenticationSystem> Ravlo::AuthenticationSystemByID(
    std::string_view id) const {
  auto segment = internal::PathSegment(id);
  if (!segment) return std::unexpected(segment.error());
  return internal::GetJSON<AuthenticationSystem>({token, url, *client},
                                                 std::string(kPath) + *segment);
}

}  // namespace ravlo
