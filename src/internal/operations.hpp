// The operations that both the blocking calls and the loop run, each as its
// first step (operation.hpp). What each sends and how it fails is written
// at its blocking form in ravlo/client.hpp.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "internal/operation.hpp"
#include "ravlo/client.hpp"

namespace ravlo::internal::ops {

[[nodiscard]] Step<User> AddUser(const Endpoint& e, const User& u);
[[nodiscard]] Step<UserSearch> SearchUsers(
    const Endpoint& e, std::string_view term,
    std::function<bool(const User&)> keep);
[[nodiscard]] Step<WithStatus<User>> UserByID(const Endpoint& e,
                                              std::string_view id);
[[nodiscard]] Step<User> FindUser(const Endpoint& e, std::string_view term);

[[nodiscard]] Step<WithStatus<std::vector<Group>>> FindGroups(
    const Endpoint& e);
// JoinGroup follows no redirect; AddToGroup's request, otherwise the
// same, follows them as `e` says.
[[nodiscard]] Step<Answer> JoinGroup(const Endpoint& e,
                                     std::string_view groupID,
                                     std::string_view userID);
[[nodiscard]] Step<Answer> AddToGroup(const Endpoint& e,
                                      std::string_view groupID,
                                      std::string_view userID);

[[nodiscard]] Step<void> AddAuthenticationSystem(const Endpoint& e,
                                                 const AuthenticationSystem& a);
[[nodiscard]] Step<WithStatus<std::vector<AuthenticationSystem>>>
FindAuthenticationSystems(const Endpoint& e);
[[nodiscard]] Step<WithStatus<AuthenticationSystem>> AuthenticationSystemByID(
    const Endpoint& e, std::string_view id);

}  // namespace ravlo::internal::ops
