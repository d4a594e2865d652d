#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/request.hpp"
#include "internal/text/email.hpp"
#include "internal/text/escape.hpp"
#include "ravlo/client.hpp"

namespace ravlo {

namespace {

// The record at the user's own path; an empty identifier is sent as it is.
Result<User> getUser(const internal::Endpoint& e, std::string_view id) {
  auto segment = internal::PathSegment(id);
  if (!segment) return std::unexpected(segment.error());
  return internal::GetJSON<User>(e, "/admin/users/" + *segment);
}

// The first page of the user list, and the failure that cut it short.
template <class List>
struct Page {
  List list;
  std::optional<Error> error;
};

template <class List = Users>
Page<List> firstPage(const internal::Endpoint& e) {
  Page<List> p;
  auto resp = internal::Do(e, "GET", "/admin/users?per-page=1000");
  if (!resp) {
    p.error = resp.error();
  } else if (auto d = internal::DecodeInto(std::move(*resp), p.list); !d) {
    p.error = d.error();
  }
  return p;
}

}  // namespace

bool IsEmailValid(std::string_view e) { return internal::isEmailValid(e); }

Result<User> Ravlo::AddUser(const User& u) const {
  if (!internal::isEmailValid(u.Email)) {
    return Fail("Invalid email", ErrorKind::kInvalid);
  }
  auto body = EncodeJSON(u);
  if (!body) return Fail(body.error().text(), ErrorKind::kInvalid);
  auto resp =
      internal::Do(endpoint(), "POST", "/admin/users/", std::move(*body));
  if (!resp) return std::unexpected(resp.error());
  if (resp->status != 200) {
    return Fail(std::move(resp->body), ErrorKind::kBody, resp->status);
  }
  return internal::DecodeBody<User>(std::move(*resp));
}

Result<UserSearch> Ravlo::SearchUsers(std::string_view term) const {
  return SearchUsers(term, [](const User&) { return true; });
}

Result<UserSearch> Ravlo::SearchUsers(
    std::string_view term, const std::function<bool(const User&)>& keep) const {
  internal::json::KeptUsers::Hits hits{keep};
  auto found = internal::Fetch(
      endpoint(), "/admin/users?term=" + internal::QueryEscape(term),
      internal::json::UserHits{internal::json::KeptUsers(hits)});
  if (!found) return std::unexpected(found.error());
  return UserSearch{std::move(hits.kept), found->status,
                    std::move(found->statusText)};
}

Result<User> Ravlo::UserByID(std::string_view id) const {
  if (id.empty()) return Fail("User ID is empty", ErrorKind::kInvalid);
  return getUser(endpoint(), id);
}

Result<User> Ravlo::FindUser(std::string_view term) const {
  // Only the first hit is wanted.
  auto found = SearchUsers(term, [first = true](const User&) mutable {
    return std::exchange(first, false);
  });
  if (!found) return std::unexpected(found.error());
  if (found->users.empty()) {
    // A refused search (a wrong token) also decodes as no users.
    if (found->status == 200) {
      return Fail("User not found", ErrorKind::kNotFound, found->status);
    }
    return Fail(
        "User not found (the search was answered " + found->statusText + ")",
        ErrorKind::kNotFound, found->status);
  }
  // The search gives summaries; the record comes from the user's own path.
  return getUser(endpoint(), found->users.front().ID);
}

std::vector<User> Ravlo::FindUsers() const {
  auto page = firstPage(endpoint());
  if (page.error) internal::PrintLine(options.print, page.error->text());
  return std::move(page.list.Users);
}

std::size_t Ravlo::CountUsers() const {
  auto page = firstPage<internal::json::UserCount>(endpoint());
  if (page.error) internal::PrintLine(options.print, page.error->text());
  return page.list.Users.size();
}

Result<std::vector<User>> Ravlo::ListUsers() const {
  auto page = firstPage(endpoint());
  if (page.error) return std::unexpected(std::move(*page.error));
  return std::move(page.list.Users);
}

}  // namespace ravlo
