// What the transport writes and reads on an HTTP/1.1 connection, byte for
// byte, against a bare TLS peer; and several threads on one transport.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ravlo/version.hpp"
#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

using internal::CurlLimits;
using internal::HttpRequest;

std::vector<std::string> Lines(const std::string& head) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (;;) {
    std::size_t eol = head.find("\r\n", pos);
    if (eol == std::string::npos || eol == pos) break;
    lines.push_back(head.substr(pos, eol - pos));
    pos = eol + 2;
  }
  return lines;
}

class WireTest : public TransportTest {};

TEST_F(WireTest, RequestsCarryExactlyTheseHeadersInThisOrder) {
  RawTlsPeer peer(Answer("HTTP/1.1 200 OK", "{}"));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(peer.port());
  struct Case {
    std::string method, path;
    std::optional<std::string> body;
    std::vector<std::string> tail;  // after Host, User-Agent, Accept-Encoding
    bool bare = false;              // no headers from the caller at all
  };
  const std::vector<Case> cases = {
      {"GET",
       "/admin/users?term=a%40b",
       std::nullopt,
       {"Accept: application/json", "Authorization: Basic VG9rZW46c2VjcmV0"}},
      {"POST",
       "/admin/users/",
       R"({"id":"1"})",
       {"Accept: application/json", "Authorization: Basic VG9rZW46c2VjcmV0",
        "Content-Type: application/json", "Content-Length: 10"}},
      {"PUT",
       "/admin/groups/g/users/u",
       std::nullopt,
       {"Accept: application/json", "Authorization: Basic VG9rZW46c2VjcmV0",
        "Content-Length: 0"}},
      {"POST",
       "/admin/system/authentication-systems/",
       std::nullopt,
       {"Accept: application/json", "Authorization: Basic VG9rZW46c2VjcmV0",
        "Content-Length: 0"}},
      {"PUT",
       "/x",
       std::string(1 << 20 | 1, 'x'),  // above libcurl's Expect threshold
       {"Accept: application/json", "Authorization: Basic VG9rZW46c2VjcmV0",
        "Content-Type: application/json", "Content-Length: 1048577"}},
      // Nothing of libcurl's own: no "Accept: */*", no form Content-Type.
      {"GET", "/bare", std::nullopt, {}, true},
      {"POST", "/bare", "a=b", {"Content-Length: 3"}, true},
      // Sent as formed: no squashing of "//", "." or "..".
      {"GET",
       "//admin/./users/../x",
       std::nullopt,
       {"Accept: application/json", "Authorization: Basic VG9rZW46c2VjcmV0"}},
  };
  auto transport = NewTransport();
  for (const Case& c : cases) {
    HttpRequest request = Request(c.method, peer.url(c.path), c.body);
    if (c.bare) request.headers.clear();
    auto r = transport->Send(request);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{}");
  }
  std::vector<std::string> seen = peer.requests();
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.method + " " + c.path);
    std::vector<std::string> lines = Lines(seen[i]);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], c.method + " " + c.path + " HTTP/1.1");
    EXPECT_EQ(lines[1], host);
    EXPECT_TRUE(lines[2].starts_with(std::string("User-Agent: ravlo/") +
                                     kVersion + " libcurl/"))
        << lines[2];
    EXPECT_EQ(lines[3], "Accept-Encoding: gzip");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()), c.tail);
    std::string body = seen[i].substr(seen[i].find("\r\n\r\n") + 4);
    EXPECT_EQ(body, c.body.value_or(""));
  }
  EXPECT_EQ(peer.connections(), 1) << "one connection for the whole run";
}

TEST_F(WireTest, StatusTextIsTheReasonPhraseAsSent) {
  struct Case {
    std::string answer;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Answer("HTTP/1.1 201 Made", ""), 201, "201 Made"},
      {Answer("HTTP/1.1 404 Not Here At All", "gone"), 404,
       "404 Not Here At All"},
      {Answer("HTTP/1.1 500 Internal Server Error", "boom"), 500,
       "500 Internal Server Error"},
      {Answer("HTTP/1.1 599 ", ""), 599, "599"},
      {Answer("HTTP/1.0 200 Fine", "ok"), 200, "200 Fine"},
      {"HTTP/1.1 100 Continue\r\n\r\n" + Answer("HTTP/1.1 200 After", "ok"),
       200, "200 After"},
      // Not followed without a Location: an answer like any other.
      {Answer("HTTP/1.1 302 Somewhere", "here"), 302, "302 Somewhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RawTlsPeer peer(c.answer);
    auto r = NewTransport()->Send(Request("GET", peer.url("/")));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->statusText, c.text);
  }
}

TEST_F(WireTest, GzipBodiesAreDecodedAndCheckedAndCapped) {
  const std::string text(5000, 'a');
  const std::string packed = Gzip(text);
  const std::string gz = "Content-Encoding: gzip\r\n";
  std::string large;  // decoded over many rounds of the body's growth
  for (int i = 0; large.size() < (1 << 20); ++i) large += std::to_string(i);
  struct Case {
    std::string name, answer;
    std::size_t cap;
    std::optional<std::string> body;  // or the error must contain:
    std::string error;
  };
  const std::vector<Case> cases = {
      {"gzip", Answer("HTTP/1.1 200 OK", packed, gz), 1 << 20, text, ""},
      {"two gzip members", Answer("HTTP/1.1 200 OK", packed + Gzip("b"), gz),
       1 << 20, text + "b", ""},
      {"not compressed", Answer("HTTP/1.1 200 OK", text), 1 << 20, text, ""},
      {"empty gzip body", Answer("HTTP/1.1 204 No Content", "", gz), 1 << 20,
       "", ""},
      {"truncated gzip",
       Answer("HTTP/1.1 200 OK", packed.substr(0, packed.size() / 2), gz),
       1 << 20, std::nullopt, "unexpected end"},
      {"gzip without its trailer",
       Answer("HTTP/1.1 200 OK", packed.substr(0, packed.size() - 4), gz),
       1 << 20, std::nullopt, "unexpected end"},
      {"corrupt gzip", Answer("HTTP/1.1 200 OK", "\x1f\x8b\x08garbage", gz),
       1 << 20, std::nullopt, "gzip: "},
      {"exactly the cap", Answer("HTTP/1.1 200 OK", packed, gz), 5000, text,
       ""},
      {"large gzip", Answer("HTTP/1.1 200 OK", Gzip(large), gz), 4 << 20, large,
       ""},
      {"large gzip at the cap", Answer("HTTP/1.1 200 OK", Gzip(large), gz),
       large.size(), large, ""},
      {"large gzip above the cap", Answer("HTTP/1.1 200 OK", Gzip(large), gz),
       large.size() - 1, std::nullopt,
       "larger than " + std::to_string(large.size() - 1) + " bytes"},
      {"decoded above the cap", Answer("HTTP/1.1 200 OK", packed, gz), 4999,
       std::nullopt, "larger than 4999 bytes"},
      {"plain above the cap", Answer("HTTP/1.1 200 OK", text), 4999,
       std::nullopt, "larger than 4999 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawTlsPeer peer(c.answer);
    CurlLimits limits;
    limits.maxBodyBytes = c.cap;
    auto r = NewTransport(limits)->Send(Request("GET", peer.url("/big")));
    if (c.body) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(r->body, *c.body);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(
          r.error().text().starts_with("GET " + peer.url("/big") + ": "))
          << r.error().text();
      EXPECT_NE(r.error().text().find(c.error), std::string::npos)
          << r.error().text();
    }
  }
}

TEST_F(WireTest, DiscardedBodyKeepsTheConnection) {
  RawTlsPeer peer(Answer("HTTP/1.1 200 OK", std::string(100'000, 'z')));
  auto transport = NewTransport();
  HttpRequest r = Request("GET", peer.url("/"));
  r.discardBody = true;
  for (int i = 0; i < 3; ++i) {
    auto got = transport->Send(r);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->status, 200);
    EXPECT_TRUE(got->body.empty());
  }
  EXPECT_EQ(peer.connections(), 1);
}

TEST_F(WireTest, AStalledTlsHandshakeTimesOut) {
  RawTlsPeer peer{RawTlsPeer::Silent{}};
  CurlLimits limits;
  limits.tlsHandshake = std::chrono::milliseconds(300);
  auto r = NewTransport(limits)->Send(Request("GET", peer.url("/")));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "GET " + peer.url("/") + ": TLS handshake timeout");
}

TEST_F(WireTest, HeadersThatWouldBreakTheFramingAreRefusedUnquoted) {
  RawTlsPeer peer(Answer("HTTP/1.1 200 OK", ""));
  auto transport = NewTransport();
  HttpRequest r = Request("GET", peer.url("/"));
  r.headers[1].second = "Basic x\r\nX-Injected: yes";
  auto got = transport->Send(r);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "GET " + peer.url("/") +
                                    ": invalid header field value for "
                                    "\"Authorization\"");
  EXPECT_TRUE(peer.requests().empty());
}

// Each thread's answer must be its own: the peer echoes the body.
TEST_F(WireTest, SeveralThreadsShareOneTransport) {
  RawTlsPeer peer([](const std::string& request) {
    std::string body = request.substr(request.find("\r\n\r\n") + 4);
    return Answer("HTTP/1.1 200 OK", body);
  });
  auto transport = NewTransport();
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string body = std::to_string(t * 100 + i);
        auto r = transport->Send(Request("POST", peer.url("/echo"), body));
        if (r && r->body == body) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, kThreads * kEach);
  // A handle per request in flight, each keeping its connection.
  EXPECT_LE(peer.connections(), kThreads);
}

}  // namespace
}  // namespace ravlo::test
