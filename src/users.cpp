#include <string>
#include <utility>
#include <vector>

#include "internal/json/decode_owned.hpp"
#include "internal/request.hpp"
#include "internal/text/email.hpp"
#include "internal/text/escape.hpp"
#include "ravlo/client.hpp"

namespace ravlo {

Result<User> Ravlo::AddUser(const User& u) const {
  if (!internal::isEmailValid(u.Email)) return Fail("Invalid email");
  auto body = EncodeJSON(u);
  if (!body) return std::unexpected(body.error());
  auto resp = internal::Do({token, url, *client}, "POST", "/admin/users/",
                           std::move(*body));
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) return Fail(std::move(resp->body));
  return internal::DecodeBody<User>(std::move(*resp));
}

Result<User> Ravlo::FindUser(std::string_view term) const {
  const internal::Endpoint e{token, url, *client};
  auto found = internal::GetJSON<Users>(
      e, "/admin/users?term=" + internal::QueryEscape(term));
  if (!found) return std::unexpected(found.error());
  // The search gives summaries; the record comes from the user's own path.
  if (found->Users.empty()) return Fail("User not found");
  auto id = internal::PathSegment(found->Users.front().ID);
  if (!id) return std::unexpected(id.error());
  return internal::GetJSON<User>(e, "/admin/users/" + *id);
}

std::vector<User> Ravlo::FindUsers() const {
  auto resp =
      internal::Do({token, url, *client}, "GET", "/admin/users?per-page=1000");
  if (!resp) {
    internal::PrintLine(print, resp.error().text());
    return {};
  }
  Users list;
  if (auto d = internal::json::DecodeOwned(std::move(resp->body), list); !d) {
    internal::PrintLine(print, d.error().text());
  }
  return std::move(list.Users);
}

}  // namespace ravlo
