#include <string>
#include <utility>
#include <vector>

#include "internal/operations.hpp"
#include "internal/request.hpp"
#include "internal/text/escape.hpp"
#include "ravlo/client.hpp"

namespace ravlo {

namespace internal::ops {

Step<WithStatus<std::vector<Group>>> FindGroups(const Endpoint& e) {
  using Listed = WithStatus<std::vector<Group>>;
  return Mapped<Listed>(Fetching<Groups>(e, "/admin/groups/"),
                        [](Fetched<Groups>&& f) -> Result<Listed> {
                          return Listed{std::move(f.value.Groups), f.status,
                                        std::move(f.statusText)};
                        });
}

namespace {

// The bodiless PUT that makes the user a member, its redirects as `e`
// says.
Step<Answer> joining(const Endpoint& e, std::string_view groupID,
                     std::string_view userID) {
  // With an empty ID the PUT would reach the collection itself, which a
  // server may take as replacing the memberships: such a request can't be
  // right, so it is not sent.
  if (userID.empty()) {
    return Finished<Answer>(Fail("User ID is empty", ErrorKind::kInvalid));
  }
  if (groupID.empty()) {
    return Finished<Answer>(Fail("Group ID is empty", ErrorKind::kInvalid));
  }
  auto gid = PathSegment(groupID);
  if (!gid) return Finished<Answer>(std::unexpected(gid.error()));
  auto uid = PathSegment(userID);
  if (!uid) return Finished<Answer>(std::unexpected(uid.error()));
  return Sending<Answer>(
      e, "PUT", "/admin/groups/" + *gid + "/users/" + *uid,
      [](Result<HttpResponse> resp) -> Result<Answer> {
        if (!resp) return std::unexpected(resp.error());
        return Answer{resp->status, std::move(resp->statusText),
                      std::move(resp->body), std::move(resp->location)};
      });
}

}  // namespace

Step<Answer> JoinGroup(const Endpoint& e, std::string_view groupID,
                       std::string_view userID) {
  // A redirect is no join: followed, a 301 or 302 would become a GET whose
  // 200 says nothing of the membership, and a 307 elsewhere would ask a
  // stranger. It is the answer, with where it pointed.
  Endpoint unfollowed = e;
  unfollowed.writes = Redirects::kNone;
  return joining(unfollowed, groupID, userID);
}

Step<Answer> AddToGroup(const Endpoint& e, std::string_view groupID,
                        std::string_view userID) {
  return joining(e, groupID, userID);
}

}  // namespace internal::ops

Result<WithStatus<std::vector<Group>>> Ravlo::FindGroupsWithStatus() const {
  return internal::Block(*client, internal::ops::FindGroups(endpoint()));
}

Result<std::vector<Group>> Ravlo::FindGroups() const {
  auto list = FindGroupsWithStatus();
  if (!list) return std::unexpected(list.error());
  return std::move(list->value);
}

Result<Answer> Ravlo::JoinGroup(std::string_view groupID,
                                std::string_view userID) const {
  return internal::Block(*client,
                         internal::ops::JoinGroup(endpoint(), groupID, userID));
}

Result<void> Ravlo::AddToGroup(const User& u, const Group& g) const {
  auto answer = internal::Block(
      *client, internal::ops::AddToGroup(endpoint(), g.ID, u.ID));
  if (!answer) return std::unexpected(answer.error());
  // The server's verdict, whatever the status, is for the operator to read.
  options.print("resp.Body " + answer->body);
  return {};
}

}  // namespace ravlo
