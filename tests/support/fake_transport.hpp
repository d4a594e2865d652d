// A transport that records what it is asked to send and answers from a
// script, for tests of the request procedure and the operations. What only
// the real HTTP client does is tested against real peers instead.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/client_factory.hpp"
#include "internal/transport/transport.hpp"

namespace ravlo::test {

struct FakeTransport final : internal::Transport {
  std::vector<internal::HttpRequest> sent;
  // Answers in order; once they run out, a transport failure.
  std::deque<Result<internal::HttpResponse>> answers;

  // Each request is one exchange, reported to its trace as HTTP/1.1 on a new
  // connection.
  Result<internal::HttpResponse> Send(const internal::HttpRequest& r) override {
    std::lock_guard lock(mu);
    sent.push_back(r);
    auto a = answers.empty() ? Fail("no scripted answer")
                             : std::move(answers.front());
    if (!answers.empty()) answers.pop_front();
    if (r.trace) {
      r.trace({.method = r.method,
               .url = r.url(),
               .status = a ? a->status : 0,
               .protocol = "HTTP/1.1",
               .reusedConnection = false,
               .elapsed = std::chrono::microseconds(1500)});
    }
    return a;
  }

  void answer(int status, std::string body, std::string statusText = "200 OK") {
    answers.push_back(
        internal::HttpResponse{status, std::move(statusText), std::move(body)});
  }

  std::mutex mu;
};

// A client on a FakeTransport whose printed text is collected in `printed`,
// unless the options say where it goes.
struct FakeClient {
  explicit FakeClient(std::string token = "TOKEN",
                      std::string url = "https://ravlo.test",
                      std::function<void(std::string_view)> print = {})
      : FakeClient(Options{.print = std::move(print)}, std::move(token),
                   std::move(url)) {}
  explicit FakeClient(Options o, std::string token = "TOKEN",
                      std::string url = "https://ravlo.test") {
    auto t = std::make_unique<FakeTransport>();
    fake = t.get();
    if (!o.print) o.print = [this](std::string_view s) { printed += s; };
    client =
        internal::ClientFactory::Make({token, url}, std::move(t), std::move(o));
  }
  const Ravlo& operator*() const { return *client; }
  const Ravlo* operator->() const { return client.get(); }

  FakeTransport* fake;
  std::unique_ptr<Ravlo> client;
  std::string printed;
};

}  // namespace ravlo::test
