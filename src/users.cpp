#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/operations.hpp"
#include "internal/request.hpp"
#include "internal/text/email.hpp"
#include "internal/text/escape.hpp"
#include "ravlo/client.hpp"

namespace ravlo {

namespace {

using internal::Step;

// The record at the user's own path; an empty identifier is sent as it is.
Step<WithStatus<User>> getUser(const internal::Endpoint& e,
                               std::string_view id) {
  // An identifier that PathSegment refuses ends the step here, with no request sent.
  auto segment = internal::PathSegment(id);
  if (!segment) {
    return internal::Finished<WithStatus<User>>(
        std::unexpected(segment.error()));
  }
  return internal::Fetching<User>(e, "/admin/users/" + *segment);
}

Result<User> recordOf(WithStatus<User>&& u) { return std::move(u.value); }

// What a search keeps, for as long as its step lives.
struct Kept {
  explicit Kept(std::function<bool(const User&)> k) : keep(std::move(k)) {}
  // `hits` is initialised from this member, so it has to stay declared first.
  std::function<bool(const User&)> keep;
  internal::json::KeptUsers::Hits hits{keep};
};

// The first page of the user list, and the failure that cut it short.
template <class List>
struct Page {
  List list;
  std::optional<Error> error;
};

// `List` decides what is kept of the page: CountUsers passes a type of its own, FindUsers takes
// the default. The page is returned even when `error` is set.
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

namespace internal::ops {

Step<User> AddUser(const Endpoint& e, const User& u) {
  if (!internal::isEmailValid(u.Email)) {
    return Finished<User>(Fail("Invalid email", ErrorKind::kInvalid));
  }
  auto body = EncodeJSON(u);
  if (!body) {
    // Keeps the encoder's text but reports it as kInvalid, like the refused address above, as
    // nothing has been sent.
    return Finished<User>(Fail(body.error().text(), ErrorKind::kInvalid));
  }
  return Sending<User>(
      e, "POST", "/admin/users/",
      [](Result<HttpResponse> resp) -> Result<User> {
        if (!resp) return std::unexpected(resp.error());
        // Only 200 counts as success, so even a 201 ends as an error with the body as its text.
        if (resp->status != 200) {
          return Fail(std::move(resp->body), ErrorKind::kBody, resp->status);
        }
        return DecodeBody<User>(std::move(*resp));
      },
      std::move(*body));
}

Step<UserSearch> SearchUsers(const Endpoint& e, std::string_view term,
                             std::function<bool(const User&)> keep) {
  auto kept = std::make_shared<Kept>(std::move(keep));
  return Mapped<UserSearch>(
      Fetching<json::UserHits>(e, "/admin/users?term=" + QueryEscape(term),
                               json::UserHits{json::KeptUsers(kept->hits)}),
      [kept](Fetched<json::UserHits>&& found) -> Result<UserSearch> {
        return UserSearch{std::move(kept->hits.kept), found.status,
                          std::move(found.statusText)};
      });
}

Step<WithStatus<User>> UserByID(const Endpoint& e, std::string_view id) {
  // getUser would send an empty identifier as "/admin/users/", which names no single user.
  if (id.empty()) {
    return Finished<WithStatus<User>>(
        Fail("User ID is empty", ErrorKind::kInvalid));
  }
  return getUser(e, id);
}

Step<User> FindUser(const Endpoint& e, std::string_view term) {
  // Only the first hit is wanted.
  Step<UserSearch> search =
      SearchUsers(e, term, [first = true](const User&) mutable {
        // Asked about three hits in turn, this answers true, false, false, so at most one user is
        // kept.
        return std::exchange(first, false);
      });
  Step<User> s;
  // The search step is taken apart: its request becomes the first of this step, and its
  // continuation runs inside the new one, which can then go on to a second request.
  s.request = std::move(search.request);
  s.then = [e, then = std::move(search.then)](
               Result<HttpResponse> a) mutable -> Step<User> {
    Step<UserSearch> searched = then(std::move(a));
    // Relies on the search being finished after its single answer; a search of several requests
    // would leave `done` empty here.
    Result<UserSearch>& found = *searched.done;
    if (!found) return Finished<User>(std::unexpected(found.error()));
    if (found->users.empty()) {
      // A refused search (a wrong token) also decodes as no users.
      if (found->status == 200) {
        return Finished<User>(
            Fail("User not found", ErrorKind::kNotFound, found->status));
      }
      // The kind is kNotFound here as well; the status and the text tell this case from a search
      // that worked and found nobody.
      return Finished<User>(Fail(
          "User not found (the search was answered " + found->statusText + ")",
          ErrorKind::kNotFound, found->status));
    }
    // The search gives summaries; the record comes from the user's own path.
    return Mapped<User>(getUser(e, found->users.front().ID), recordOf);
  };
  return s;
}

}  // namespace internal::ops

Result<User> Ravlo::AddUser(const User& u) const {
  return internal::Block(*client, internal::ops::AddUser(endpoint(), u));
}

Result<UserSearch> Ravlo::SearchUsers(std::string_view term) const {
  return SearchUsers(term, [](const User&) { return true; });
}

Result<UserSearch> Ravlo::SearchUsers(
    std::string_view term, const std::function<bool(const User&)>& keep) const {
  return internal::Block(*client,
                         internal::ops::SearchUsers(endpoint(), term, keep));
}

Result<WithStatus<User>> Ravlo::UserByIDWithStatus(std::string_view id) const {
  return internal::Block(*client, internal::ops::UserByID(endpoint(), id));
}

Result<User> Ravlo::UserByID(std::string_view id) const {
  auto u = UserByIDWithStatus(id);
  if (!u) return std::unexpected(u.error());
  return std::move(u->value);
}

Result<User> Ravlo::FindUser(std::string_view term) const {
  return internal::Block(*client, internal::ops::FindUser(endpoint(), term));
}

std::vector<User> Ravlo::FindUsers() const {
  auto page = firstPage(endpoint());
  // A failure is only printed, so an empty result can mean no users or a failed request; ListUsers
  // returns the error instead.
  if (page.error) internal::PrintLine(options.print, page.error->text());
  return std::move(page.list.Users);
}

std::size_t Ravlo::CountUsers() const {
  auto page = firstPage<internal::json::UserCount>(endpoint());
  if (page.error) internal::PrintLine(options.print, page.error->text());
  // Counts the entries of the one page requested, and is 0 after a request that failed.
  return page.list.Users.size();
}

Result<WithStatus<std::vector<User>>> Ravlo::ListUsersWithStatus() const {
  auto page = internal::Fetch<Users>(endpoint(), "/admin/users?per-page=1000");
  if (!page) return std::unexpected(page.error());
  return WithStatus<std::vector<User>>{
      std::move(page->value.Users), page->status, std::move(page->statusText)};
}

Result<std::vector<User>> Ravlo::ListUsers() const {
  auto page = ListUsersWithStatus();
  if (!page) return std::unexpected(page.error());
  return std::move(page->value);
}

}  // namespace ravlo
