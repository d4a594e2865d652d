// HTTP/2 through nghttpx, a TLS front end that speaks h2 to the client and
// HTTP/1.1 over TLS to a scripted backend.
#include <gtest/gtest.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/daemon.hpp"
#include "support/http2_front.hpp"
#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

// "/<code>/<phrase>" answers with that status line; the body names the
// method and the body received.
std::string Backend(const std::string& request) {
  std::string target = request.substr(0, request.find(" HTTP/"));
  std::string method = target.substr(0, target.find(' '));
  std::string path = target.substr(target.find(' ') + 2);
  std::string code = path.substr(0, 3);
  std::string phrase = path.size() > 4 ? path.substr(4) : "";
  for (char& c : phrase) {
    if (c == '_') c = ' ';
  }
  std::string body =
      method + ":" + request.substr(request.find("\r\n\r\n") + 4);
  return "HTTP/1.1 " + code + " " + phrase +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

class Http2Test : public TransportTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartHttp2Front(front_, backend_.port(), dir_.path(),
                                "$remote_port $alpn"));
  }

  std::string front(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(front_.port()) + path;
  }

  // "<client port> <alpn>" for each request the front end answered; waits
  // for `n` lines, since a line is written once the answer has gone out.
  std::vector<std::string> accessLog(std::size_t n) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::vector<std::string> lines;
      std::istringstream in(ReadFile(dir_.path() + "/access.log"));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= n || std::chrono::steady_clock::now() > deadline) {
        return lines;
      }
      poll(nullptr, 0, 10);
    }
  }

  TempDir dir_;
  RawTlsPeer backend_{Backend};
  Daemon front_;
};

TEST_F(Http2Test, StandardPhrasesOnH2ReasonPhrasesAsSentOnHttp1) {
  struct Case {
    std::string path, h2, http1;
  };
  const std::vector<Case> cases = {
      {"/201/Made", "201 Created", "201 Made"},
      {"/200/Fine", "200 OK", "200 Fine"},
      {"/404/Nope", "404 Not Found", "404 Nope"},
      {"/500/Oops", "500 Internal Server Error", "500 Oops"},
      {"/599/Odd_Code", "599", "599 Odd Code"},
  };
  auto transport = NewTransport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto h2 = transport->Send(Request("GET", front(c.path)));
    ASSERT_TRUE(h2.has_value()) << h2.error().text();
    EXPECT_EQ(h2->statusText, c.h2);
    auto http1 = transport->Send(Request("GET", backend_.url(c.path)));
    ASSERT_TRUE(http1.has_value()) << http1.error().text();
    EXPECT_EQ(http1->statusText, c.http1);
    EXPECT_EQ(h2->status, http1->status);
  }
}

TEST_F(Http2Test, RequestsShareOneH2Connection) {
  auto transport = NewTransport();
  for (int i = 0; i < 6; ++i) {
    std::optional<std::string> body;
    if (i % 2 == 0) body = "{\"n\":" + std::to_string(i) + "}";
    const char* method = i % 3 == 0 ? "PUT" : "POST";
    internal::HttpRequest request = Request(method, front("/200/OK"), body);
    std::vector<internal::ExchangeTrace> traces;
    request.trace = [&](const internal::ExchangeTrace& t) {
      traces.push_back(t);
    };
    auto r = transport->Send(request);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->body, std::string(method) + ":" + body.value_or(""));
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].protocol, "HTTP/2");
    EXPECT_EQ(traces[0].reusedConnection, i > 0);
  }
  std::vector<std::string> log = accessLog(6);
  ASSERT_EQ(log.size(), 6u);
  std::set<std::string> connections(log.begin(), log.end());
  ASSERT_EQ(connections.size(), 1u) << "one connection, one TLS handshake";
  EXPECT_TRUE(log[0].ends_with(" h2")) << log[0];
  // What the backend got: exact lengths, 0 for the bodiless PUT and POST.
  for (std::string request : backend_.requests()) {
    for (char& c : request) c = static_cast<char>(std::tolower(c));
    bool empty = request.ends_with("\r\n\r\n");
    EXPECT_NE(request.find(empty ? "\r\ncontent-length: 0\r\n"
                                 : "\r\ncontent-length: 7\r\n"),
              std::string::npos)
        << request;
  }
}

// A head too large for one write goes out whole over HTTP/1.1 as an upload
// of unknown length; over HTTP/2, once the origin is known to speak it, the
// backend gets a bodiless request.
TEST_F(Http2Test, LargeBodilessHeadsStayBodiless) {
  auto transport = NewTransport();
  ASSERT_TRUE(transport->Send(Request("GET", front("/200/OK"))).has_value());
  for (const char* method : {"GET", "PUT"}) {
    SCOPED_TRACE(method);
    internal::HttpRequest r = Request(method, front("/200/OK"));
    r.headers.emplace_back("X-Pad", std::string(20'000, 'p'));
    auto got = transport->Send(r);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(got->body, std::string(method) + ":");
  }
  for (std::string request : backend_.requests()) {
    for (char& c : request) c = static_cast<char>(std::tolower(c));
    EXPECT_TRUE(request.ends_with("\r\n\r\n")) << request.substr(0, 40);
    EXPECT_EQ(request.find("transfer-encoding"), std::string::npos);
  }
}

}  // namespace
}  // namespace ravlo::test
