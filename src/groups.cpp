#include <string>
#include <utility>
#include <vector>

#include "internal/request.hpp"
#include "internal/text/escape.hpp"
#include "ravlo/client.hpp"

namespace ravlo {

Result<std::vector<Group>> Ravlo::FindGroups() const {
  auto list =
      internal::GetJSON<Groups>({token, url, *client}, "/admin/groups/");
  if (!list) return std::unexpected(list.error());
  return std::move(list->Groups);
}

Result<void> Ravlo::AddToGroup(const User& u, const Group& g) const {
  // With an empty ID the PUT would reach the collection itself, which a
  // server may take as replacing the memberships: such a request can't be
  // right, so it is not sent.
  if (u.ID.empty()) return Fail("User ID is empty");
  if (g.ID.empty()) return Fail("Group ID is empty");
  auto gid = internal::PathSegment(g.ID);
  if (!gid) return std::unexpected(gid.error());
  auto uid = internal::PathSegment(u.ID);
  if (!uid) return std::unexpected(uid.error());
  auto resp = internal::Do({token, url, *client}, "PUT",
                           "/admin/groups/" + *gid + "/users/" + *uid);
  if (!resp) return std::unexpected(resp.error());
  // The server's verdict, whatever the status, is for the operator to read.
  print("resp.Body " + resp->body);
  return {};
}

}  // namespace ravlo
