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
  if (!body) return Fail(body.error().text(), ErrorKind::kInvalid);
  auto resp = internal::Do(endpoint(), "POST", kPath, std::move(*body),
                           /*discardBody=*/true);
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) {
    return Fail(std::move(resp->statusText), ErrorKind::kStatus, resp->status);
  }
  return {};
}

Result<std::vector<AuthenticationSystem>> Ravlo::FindAuthenticationSystems()
    const {
  auto list = internal::GetJSON<AuthenticationSystems>(endpoint(), kPath);
  if (!list) return std::unexpected(list.error());
  return std::move(list->AuthenticationSystems);
}

Result<AuthenticationSystem> Ravlo::AuthenticationSystemByName(
    std::string_view name) const {
  auto list = internal::Fetch<AuthenticationSystems>(endpoint(), kPath);
  if (!list) return std::unexpected(list.error());
  for (auto& a : list->record.AuthenticationSystems) {
    if (a.Name == name) return std::move(a);
  }
  return Fail("Authentication sysytem not found", ErrorKind::kNotFound,
              list->status);
}

Result<AuthenticationSystem> Ravlo::AuthenticationSystemByID(
    std::string_view id) const {
  auto segment = internal::PathSegment(id);
  if (!segment) return std::unexpected(segment.error());
  return internal::GetJSON<AuthenticationSystem>(endpoint(),
                                                 std::string(kPath) + *segment);
}

}  // namespace ravlo
