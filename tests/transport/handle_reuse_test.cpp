// A handle keeps its options from one request to the next: whatever the
// previous request set (an upload, a body, the open-ended upload that
// carries a large bodiless head) must not leak into the next.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

class HandleReuseTest : public TransportTest {};

TEST_F(HandleReuseTest, EachRequestIsSentAsIfOnAFreshHandle) {
  RawTlsPeer peer(Answer("HTTP/1.1 200 OK", "{}"));
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string length;   // the Content-Length line, "" for none
    std::size_t pad = 0;  // bytes of an extra header, for a large head
  };
  // Every change of kind follows every other at least once.
  const std::vector<Case> cases = {
      {"PUT", std::nullopt, "Content-Length: 0"},
      {"GET", std::nullopt, "", 40'000},
      {"POST", "{}", "Content-Length: 2"},
      {"GET", std::nullopt, ""},
      {"PUT", "[1]", "Content-Length: 3"},
      {"PUT", std::nullopt, "Content-Length: 0", 40'000},
      {"GET", std::nullopt, ""},
      {"PUT", std::nullopt, "Content-Length: 0"},
      {"POST", "{}", "Content-Length: 2"},
      {"GET", std::nullopt, "", 40'000},
      {"POST", std::nullopt, "Content-Length: 0"},
      {"GET", std::nullopt, ""},
  };
  auto transport = NewTransport();
  for (const Case& c : cases) {
    internal::HttpRequest request = Request(c.method, peer.url("/x"), c.body);
    if (c.pad > 0)
      request.headers.emplace_back("X-Pad", std::string(c.pad, 'p'));
    auto r = transport->Send(request);
    ASSERT_TRUE(r.has_value()) << c.method << ": " << r.error().text();
    EXPECT_EQ(r->body, "{}") << c.method;
  }
  std::vector<std::string> seen = peer.requests();
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(i) + ": " + c.method);
    const std::string& req = seen[i];
    EXPECT_TRUE(req.starts_with(c.method + " /x HTTP/1.1\r\n")) << req;
    std::size_t at = req.find("Content-Length:");
    std::string length = at == std::string::npos
                             ? ""
                             : req.substr(at, req.find("\r\n", at) - at);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(req.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(req.find("Content-Type:") != std::string::npos,
              c.body.has_value());
    EXPECT_EQ(req.substr(req.find("\r\n\r\n") + 4), c.body.value_or(""));
  }
  EXPECT_EQ(peer.connections(), 1);
}

// A handle keeps the head it built for the next request with the same
// headers: one with other headers, or a refused one, must not get it.
TEST_F(HandleReuseTest, EachRequestCarriesItsOwnHeaders) {
  RawTlsPeer peer(Answer("HTTP/1.1 200 OK", "{}"));
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers usual = {{"Accept", "application/json"},
                         {"Authorization", "Basic VG9rZW46c2VjcmV0"}};
  const Headers withoutCredential = {{"Accept", "application/json"}};
  const Headers broken = {{"Accept", "application/json"},
                          {"Authorization", "Basic a\r\nX-Injected: 1"}};
  const std::vector<std::pair<Headers, bool>> cases = {
      {usual, true},   {usual, true}, {withoutCredential, true},
      {broken, false}, {usual, true}, {broken, false},
      {usual, true},
  };
  auto transport = NewTransport();
  std::vector<Headers> sent;
  for (const auto& [headers, valid] : cases) {
    internal::HttpRequest request = Request("GET", peer.url("/x"));
    request.headers = headers;
    auto r = transport->Send(request);
    ASSERT_EQ(r.has_value(), valid) << (r ? "" : r.error().text());
    if (valid) sent.push_back(headers);
  }
  std::vector<std::string> seen = peer.requests();
  ASSERT_EQ(seen.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const bool credential = sent[i].size() == 2;
    EXPECT_EQ(seen[i].find("Authorization: Basic VG9rZW46c2VjcmV0\r\n") !=
                  std::string::npos,
              credential)
        << seen[i];
    EXPECT_EQ(seen[i].find("X-Injected"), std::string::npos) << seen[i];
  }
}

// A handle keeps the URLs of its last two targets: each request still goes
// to its own.
TEST_F(HandleReuseTest, EachRequestGoesToItsOwnTarget) {
  RawTlsPeer peer(Answer("HTTP/1.1 200 OK", "{}"));
  const std::vector<std::string> targets = {
      "/a", "/b?q=1", "/a", "/c", "/b?q=1", "/b?q=2", "/a", "/a", "/c"};
  auto transport = NewTransport();
  for (const std::string& t : targets) {
    auto r = transport->Send(Request("GET", peer.url(t)));
    ASSERT_TRUE(r.has_value()) << t << ": " << r.error().text();
  }
  std::vector<std::string> seen = peer.requests();
  ASSERT_EQ(seen.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_TRUE(seen[i].starts_with("GET " + targets[i] + " HTTP/1.1\r\n"))
        << i << ": " << seen[i];
  }
}

}  // namespace
}  // namespace ravlo::test
