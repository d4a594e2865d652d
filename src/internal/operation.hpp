// An operation as the requests it sends and what it makes of each answer,
// so that a blocking call and a loop run the same code: the blocking form
// sends each request and waits, the loop sends it and goes on when the
// answer comes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/request.hpp"
#include "internal/transport/transport.hpp"
#include "ravlo/error.hpp"

namespace ravlo::internal {

template <class T>
struct Step {
  // The operation's result; when empty, `request` is to be sent and its
  // answer (transport failures as Do gives them) handed to `then`.
  std::optional<Result<T>> done{};
  HttpRequest request{};
  std::function<Step<T>(Result<HttpResponse>)> then{};
};

// By reference: a record (a User has some thirty fields) is moved once.
template <class T>
[[nodiscard]] Step<T> Finished(Result<T>&& r) {
  return Step<T>{.done = std::move(r)};
}

// A step that sends what Do would and continues with `then`, which returns
// the result or a further step.
template <class T, class F>
[[nodiscard]] Step<T> Sending(const Endpoint& e, std::string_view method,
                              std::string_view path, F then,
                              std::optional<std::string> body = {},
                              bool discardBody = false) {
  Step<T> s;
  s.request = NewRequest(e, method, path, std::move(body), discardBody);
  s.then = [then = std::move(then)](Result<HttpResponse> a) mutable {
    auto next = then(Answered(std::move(a)));
    if constexpr (std::is_same_v<decltype(next), Step<T>>) {
      return next;
    } else {
      return Finished<T>(std::move(next));
    }
  };
  return s;
}

// The step's result, each request sent in turn and waited for.
template <class T>
[[nodiscard]] Result<T> Block(Transport& t, Step<T> s) {
  while (!s.done) {
    Step<T> next = s.then(t.Send(s.request));
    if (next.done) return std::move(*next.done);
    s = std::move(next);
  }
  return std::move(*s.done);
}

// A GET of `path` whose answer, whatever its status, is decoded into a T
// made from `made` (a new T when empty).
template <class T, class... Made>
[[nodiscard]] Step<Fetched<T>> Fetching(const Endpoint& e,
                                        std::string_view path, Made&&... made) {
  // Held apart, so that moving the step along does not move the record.
  auto held = std::make_shared<T>(std::forward<Made>(made)...);
  return Sending<Fetched<T>>(
      e, "GET", path, [held](Result<HttpResponse> resp) -> Result<Fetched<T>> {
        if (!resp) return std::unexpected(resp.error());
        if (auto d = DecodeInto(std::move(*resp), *held); !d) {
          return std::unexpected(d.error());
        }
        return Result<Fetched<T>>(std::in_place, std::move(*held), resp->status,
                                  std::move(resp->statusText));
      });
}

// Fetching, blocking.
template <class T, class... Made>
[[nodiscard]] Result<Fetched<T>> Fetch(const Endpoint& e, std::string_view path,
                                       Made&&... made) {
  return Block(e.client, Fetching<T>(e, path, std::forward<Made>(made)...));
}

// A step whose result becomes another through `f` (a Result<T> of a U).
template <class U, class T, class F>
[[nodiscard]] Step<U> Mapped(Step<T> s, F f) {
  if (s.done) {
    if (!*s.done) return Finished<U>(std::unexpected(s.done->error()));
    return Finished<U>(f(std::move(**s.done)));
  }
  Step<U> u;
  u.request = std::move(s.request);
  u.then = [then = std::move(s.then),
            f = std::move(f)](Result<HttpResponse> a) mutable {
    return Mapped<U>(then(std::move(a)), f);
  };
  return u;
}

}  // namespace ravlo::internal
