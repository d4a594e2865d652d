#include <string>
#include <utility>
#include <vector>

#include "internal/request.hpp"
#include "internal/text/escape.hpp"
#include "ravlo/client.hpp"

namespace ravlo {

Result<std::vector<Group>> Ravlo::FindGroups() const {
  auto list = internal::GetJSON<Groups>(endpoint(), "/admin/groups/");
  if (!list) return std::unexpected(list.error());
  return std::move(list->Groups);
}

Result<Answer> Ravlo::JoinGroup(std::string_view groupID,
                                std::string_view userID) const {
  // With an empty ID the PUT would reach the collection itself, which a
  // server may take as replacing the memberships: such a request can't be
  // right, so it is not sent.
  if (userID.empty()) return Fail("User ID is empty", ErrorKind::kInvalid);
  if (groupID.empty()) return Fail("Group ID is empty", ErrorKind::kInvalid);
  auto gid = internal::PathSegment(groupID);
  if (!gid) return std::unexpected(gid.error());
  auto uid = internal::PathSegment(userID);
  if (!uid) return std::unexpected(uid.error());
  auto resp = internal::Do(endpoint(), "PUT",
                           "/admin/groups/" + *gid + "/users/" + *uid);
  if (!resp) return std::unexpected(resp.error());
  return Answer{resp->status, std::move(resp->statusText),
                std::move(resp->body)};
}

Result<void> Ravlo::AddToGroup(const User& u, const Group& g) const {
  auto answer = JoinGroup(g.ID, u.ID);
  if (!answer) return std::unexpected(answer.error());
  // The server's verdict, whatever the status, is for the operator to read.
  options.print("resp.Body " + answer->body);
  return {};
}

}  // namespace ravlo
