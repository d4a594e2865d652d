// A request's time limit and its trace, over loopback: a stalled peer and
// the limit, and one trace per exchange telling a new connection from a
// reused one.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

using internal::ExchangeTrace;
using internal::HttpRequest;
using std::chrono::milliseconds;

std::string Path(const std::string& request) {
  std::size_t sp = request.find(' ');
  return request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
}

// "/to" answers 200 "{}"; "/from" redirects there; "/hang" and "/drip" stall
// at once or after the head; "/slow" answers whole after a pause.
Reply Script(const std::string& request) {
  const std::string path = Path(request);
  if (path == "/from") {
    return Answer("HTTP/1.1 302 Found", "", "Location: /to\r\n");
  }
  if (path == "/from-hang") {
    return Answer("HTTP/1.1 307 Again", "", "Location: /hang\r\n");
  }
  if (path == "/hang") return Reply().Hang();
  if (path == "/drip") {
    return Reply()
        .Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc")
        .Hang();
  }
  if (path == "/slow") {
    return Reply()
        .Send("HTTP/1.1 200 OK\r\n")
        .Pause(milliseconds(400))
        .Send("Content-Length: 2\r\n\r\n{}");
  }
  return Answer("HTTP/1.1 200 OK", "{}");
}

class TimeLimitTest : public TransportTest {};

TEST_F(TimeLimitTest, AStalledAnswerFailsAtTheLimit) {
  RawTlsPeer peer(Script);
  auto transport = NewTransport();
  struct Case {
    std::string path, failing;  // where it starts, the hop that fails
  };
  const std::vector<Case> cases = {
      {"/hang", "/hang"},
      {"/drip", "/drip"},
      {"/from-hang", "/hang"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest r = Request("GET", peer.url(c.path));
    r.timeout = milliseconds(300);
    auto got = transport->Send(r);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(),
              "GET " + peer.url(c.failing) +
                  ": timed out after 300 ms, the request's time limit");
    EXPECT_EQ(got.error().kind(), ErrorKind::kTransport);
  }
  // The next request on the same transport is not held to the last limit,
  // and by default there is none: a slow answer is waited for.
  for (milliseconds limit : {milliseconds(0), milliseconds(10'000)}) {
    HttpRequest r = Request("GET", peer.url("/slow"));
    r.timeout = limit;
    auto slow = transport->Send(r);
    ASSERT_TRUE(slow.has_value()) << slow.error().text();
    EXPECT_EQ(slow->body, "{}");
  }
}

class TraceTest : public TransportTest {
 protected:
  // Sends `path` and returns its traces.
  std::vector<ExchangeTrace> Traced(internal::Transport& t,
                                    const std::string& url) {
    std::vector<ExchangeTrace> traces;
    HttpRequest r = Request("GET", url);
    r.trace = [&traces](const ExchangeTrace& x) { traces.push_back(x); };
    (void)t.Send(r);
    return traces;
  }
};

TEST_F(TraceTest, EachExchangeIsTracedWithItsConnection) {
  RawTlsPeer peer(Script);
  auto transport = NewTransport();
  auto first = Traced(*transport, peer.url("/to"));
  auto second = Traced(*transport, peer.url("/to"));
  auto redirected = Traced(*transport, peer.url("/from"));
  const std::string closed =
      "https://127.0.0.1:" + std::to_string(PickFreePort()) + "/to";
  auto refused = Traced(*transport, closed);

  struct Expected {
    std::string url;
    int status;
    std::string protocol;
    bool reused;
  };
  const std::vector<
      std::pair<std::vector<ExchangeTrace>, std::vector<Expected>>>
      runs = {
          {first, {{peer.url("/to"), 200, "HTTP/1.1", false}}},
          {second, {{peer.url("/to"), 200, "HTTP/1.1", true}}},
          {redirected,
           {{peer.url("/from"), 302, "HTTP/1.1", true},
            {peer.url("/to"), 200, "HTTP/1.1", true}}},
          {refused, {{closed, 0, "", false}}},
      };
  for (const auto& [traces, expected] : runs) {
    SCOPED_TRACE(expected.front().url);
    ASSERT_EQ(traces.size(), expected.size());
    for (std::size_t i = 0; i < traces.size(); ++i) {
      EXPECT_EQ(traces[i].method, "GET");
      EXPECT_EQ(traces[i].url, expected[i].url);
      EXPECT_EQ(traces[i].status, expected[i].status);
      EXPECT_EQ(traces[i].protocol, expected[i].protocol);
      EXPECT_EQ(traces[i].reusedConnection, expected[i].reused);
      if (expected[i].status != 0) {
        EXPECT_GT(traces[i].elapsed.count(), 0);
      }
    }
  }
  EXPECT_EQ(peer.connections(), 1);
}

// The URL in a trace never holds user info.
TEST_F(TraceTest, UrlsAreRedacted) {
  RawTlsPeer peer(Script);
  auto traces = Traced(
      *NewTransport(),
      "https://Token:secret@127.0.0.1:" + std::to_string(peer.port()) + "/to");
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].url,
            "https://xxxxx@127.0.0.1:" + std::to_string(peer.port()) + "/to");
}

}  // namespace
}  // namespace ravlo::test
