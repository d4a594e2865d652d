// Servers that answer on purpose in ways a sound client must not take at face
// value, through whole operations: heads cut short, trailers that try to
// redirect, redirects that would carry a body elsewhere, requests too large
// for one write, certificates that name the host only in their subject, and
// settings that would hang or leak (a trust file that is a FIFO, a proxy URL
// with a password).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "faults/fixture.hpp"
#include "support/http_text.hpp"
#include "support/https_peer.hpp"

namespace ravlo::test {
namespace {

std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

// The error of every operation starts "<METHOD> <the peer's URL>/admin/".
void ExpectNamesTheRequest(const Outcome& o, const std::string& base) {
  ASSERT_TRUE(o.error.has_value()) << o.op << " succeeded";
  EXPECT_TRUE(o.error->starts_with("GET " + base + "/admin/") ||
              o.error->starts_with("POST " + base + "/admin/") ||
              o.error->starts_with("PUT " + base + "/admin/"))
      << *o.error;
  EXPECT_EQ(o.error->find(kToken), std::string::npos);
}

class HostileTest : public FaultsTest {};

// "HTTP/1.1 200 OK" and closed, with or without close_notify, or the head
// cut anywhere else before its empty line: no operation takes it for an
// answer, not even those that read no body.
TEST_F(HostileTest, AHeadCutBeforeItsEmptyLineIsATransportFailure) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
      "Content-Length: 0\r\n\r\n";
  const std::size_t statusLine = head.find("\r\n") + 2;
  const std::size_t beforeLength = head.find("Content-Length");
  for (std::size_t cut : {statusLine, beforeLength, head.size() - 2}) {
    for (bool notify : {true, false}) {
      SCOPED_TRACE(
          "cut after " + std::to_string(cut) +
          (notify ? " bytes, close_notify" : " bytes, no close_notify"));
      RawTlsPeer peer([&](const std::string&) {
        return Reply::CutAfter(head, cut, notify);
      });
      auto client = Client(peer.url());
      auto outcomes = ReadingOperations(*client);
      for (Outcome& o : WritingOperations(*client)) outcomes.push_back(o);
      for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.op);
        ExpectNamesTheRequest(o, peer.url());
        if (!o.error) continue;
        EXPECT_TRUE(o.error->ends_with(
            ": the connection closed inside the response head"))
            << *o.error;
      }
      printed_.clear();
      EXPECT_TRUE(client->FindUsers().empty());
      EXPECT_TRUE(printed_.ends_with("inside the response head\n")) << printed_;
    }
  }
  // Every other cut, the empty line's last byte included, for the creation
  // (which reads no body and took any of these for success).
  for (std::size_t cut = 1; cut < head.size(); ++cut) {
    SCOPED_TRACE(cut);
    RawTlsPeer cutting(
        [&](const std::string&) { return Reply::CutAfter(head, cut, false); });
    auto r = Client(cutting.url())->AddAuthenticationSystem({});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with(
        "POST " + cutting.url("/admin/system/authentication-systems/: ")))
        << r.error().text();
  }
}

// Status lines that are not HTTP/1.x ones, and 1xx heads before the answer:
// a malformed one is no answer at all, whatever follows it.
TEST_F(HostileTest, MalformedStatusLinesAreTransportFailures) {
  const std::vector<std::string> lines = {
      "HTTP/1.1 2OO OK",  "HTTP/1.1 20 OK",  "HTTP/1.1 1000 Big",
      "HTTPS/1.1 200 OK", "200 OK",          "HTTP/1.1",
      "ICY 200 OK",       "HTTP/1.1 -200 X", "HTTP/1.1 099 Low",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    RawTlsPeer peer(Answer(line, R"({"groups":[]})"));
    auto client = Client(peer.url());
    for (const Outcome& o :
         {WritingOperations(*client).front(),
          Outcome{"FindGroups", ErrorOf(client->FindGroups())}}) {
      SCOPED_TRACE(o.op);
      ExpectNamesTheRequest(o, peer.url());
    }
  }
  // 1xx heads, however many, come before the answer and are not it.
  RawTlsPeer peer(
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\n"
      "\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" +
      Answer("HTTP/1.1 200 OK", R"({"groups":[{"id":"g1"}]})"));
  auto groups = Client(peer.url())->FindGroups();
  ASSERT_TRUE(groups.has_value()) << groups.error().text();
  ASSERT_EQ(groups->size(), 1u);
  // A 1xx head and then the end: no answer either.
  RawTlsPeer early([](const std::string&) {
    return Reply::CutAfter("HTTP/1.1 100 Continue\r\n\r\n", 25);
  });
  ExpectNamesTheRequest(
      {"AddAuthenticationSystem",
       ErrorOf(Client(early.url())->AddAuthenticationSystem({}))},
      early.url());
}

// Request heads larger than a socket takes in one write: a 200,000-byte user
// identifier from the server in FindUser's second GET, a 100,000-character
// token on every kind of request. Each goes out whole and is answered.
TEST_F(HostileTest, LargeRequestHeadsGoOutWhole) {
  const std::string id(200'000, 'i');
  RawTlsPeer peer([&](const std::string& request) -> Reply {
    std::string line = RequestLine(request);
    if (line.starts_with("GET /admin/users?term=")) {
      return Answer("HTTP/1.1 200 OK", R"({"users":[{"id":")" + id + "\"}]}");
    }
    if (line.starts_with("GET /admin/users/")) {
      return Answer("HTTP/1.1 200 OK", R"({"id":")" + id + "\"}");
    }
    if (line.starts_with("GET /admin/groups/")) {
      return Answer("HTTP/1.1 200 OK", R"({"groups":[]})");
    }
    return Answer("HTTP/1.1 200 OK", "{}");
  });
  auto user = Client(peer.url())->FindUser("a@b.example");
  ASSERT_TRUE(user.has_value()) << user.error().text().substr(0, 300);
  EXPECT_EQ(user->ID, id);

  const std::string token(100'000, 't');
  auto client = Client(peer.url(), token);
  auto outcomes = WritingOperations(*client);
  outcomes.push_back({"FindGroups", ErrorOf(client->FindGroups())});
  for (const Outcome& o : outcomes) {
    EXPECT_FALSE(o.error.has_value())
        << o.op << ": " << o.error->substr(0, 300);
  }
  std::vector<std::string> seen = peer.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_GT(seen[1].size(), id.size());
  // Framed as any GET and any bodiless PUT: no Transfer-Encoding, and a
  // Content-Length only on the PUT.
  for (const std::string& request : seen) {
    EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos);
    EXPECT_EQ(request.find("\r\nContent-Length: 0\r\n") != std::string::npos,
              request.starts_with("PUT "))
        << RequestLine(request).substr(0, 60);
  }
  for (std::size_t i = 2; i < seen.size(); ++i) {
    EXPECT_GT(seen[i].size(), token.size() * 4 / 3) << RequestLine(seen[i]);
  }
  EXPECT_EQ(peer.incomplete(), 0);
}

// Past what the HTTP client can send at all, a request fails at once and
// says why, with nothing sent.
TEST_F(HostileTest, RequestHeadsOverTheLimitFailAtOnceSayingWhy) {
  const std::string id(1'500'000, 'i');
  RawTlsPeer peer([&](const std::string&) -> Reply {
    return Answer("HTTP/1.1 200 OK", R"({"users":[{"id":")" + id + "\"}]}");
  });
  auto user = Client(peer.url())->FindUser("a@b.example");
  ASSERT_FALSE(user.has_value());
  EXPECT_TRUE(
      user.error().text().starts_with("GET " + peer.url("/admin/users/iii")))
      << user.error().text().substr(0, 300);
  EXPECT_TRUE(user.error().text().ends_with(
      "the request head is larger than the HTTP client's limit of 1048576 "
      "bytes"))
      << user.error().text().substr(0, 3000);
  EXPECT_EQ(peer.requests().size(), 1u);

  auto groups = Client(peer.url(), std::string(1'200'000, 't'))->FindGroups();
  ASSERT_FALSE(groups.has_value());
  EXPECT_EQ(groups.error().text(),
            "GET " + peer.url("/admin/groups/") +
                ": the request head is larger than the HTTP client's limit "
                "of 1048576 bytes");
  EXPECT_EQ(peer.requests().size(), 1u);
}

// An error that quotes a URL of a megabyte shows its start and how much was
// left out.
TEST_F(HostileTest, HugeUrlsAreShortenedInErrors) {
  const std::string id(1'000'000, 'i');
  RawTlsPeer peer([&](const std::string& request) -> Reply {
    if (RequestLine(request).starts_with("GET /admin/users?term=")) {
      return Answer("HTTP/1.1 200 OK", R"({"users":[{"id":")" + id + "\"}]}");
    }
    return Reply::CutAfter("HTTP/1.1 200 OK\r\n", 17);
  });
  auto user = Client(peer.url())->FindUser("a@b.example");
  ASSERT_FALSE(user.has_value());
  const std::string& text = user.error().text();
  const std::string url = peer.url("/admin/users/" + id);
  EXPECT_LT(text.size(), 2200u) << text.substr(0, 300);
  EXPECT_EQ(text, "GET " + url.substr(0, 2000) + "... (" +
                      std::to_string(url.size() - 2000) +
                      " more bytes): the connection closed inside the "
                      "response head");
}

// A Location in the trailer of a chunked answer is not a redirect, and no
// trailer field changes how the answer is read.
TEST_F(HostileTest, TrailersChangeNothing) {
  struct Case {
    std::string name, answer;
  };
  const std::string body =
      R"({"groups":[{"id":"g1","name":"Brenlo students"}]})";
  const std::vector<Case> cases = {
      {"Location", ChunkedAnswer("HTTP/1.1 307 Temporary Redirect", body,
                                 "Location: /evil\r\n")},
      {"Location on a 302",
       ChunkedAnswer("HTTP/1.1 302 Found", body, "Location: /evil\r\n")},
      {"Content-Encoding",
       ChunkedAnswer("HTTP/1.1 200 OK", body, "Content-Encoding: gzip\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawTlsPeer peer([&](const std::string& request) -> Reply {
      if (RequestLine(request).starts_with("GET /evil")) {
        return Answer("HTTP/1.1 200 OK", R"({"groups":[{"id":"evil"}]})");
      }
      return c.answer;
    });
    auto groups = Client(peer.url())->FindGroups();
    ASSERT_TRUE(groups.has_value()) << groups.error().text();
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ((*groups)[0].ID, "g1");
    EXPECT_EQ(peer.requests().size(), 1u);
  }
}

// A 307 or 308 keeps the method and the body, so it is followed only where
// Authorization would go too; elsewhere nothing is sent. The bodiless join
// keeps the rules of any bodiless request.
TEST_F(HostileTest, ABodyFollowsA307Or308OnlyWhereAuthorizationWould) {
  RawTlsPeer elsewhere(Answer("HTTP/1.1 200 OK", "{}"));
  const std::string sso = "/admin/system/authentication-systems/";
  // The start answers each POST with `code` to the `to` query value, then
  // takes what arrives at "/landed".
  auto redirecting = [](const std::string& request) -> Reply {
    std::string line = RequestLine(request);
    std::size_t to = line.find("to=");
    if (line.substr(line.find(' ') + 1).starts_with("/landed")) {
      return Answer("HTTP/1.1 201 Created", "{}");
    }
    std::string code = line.find("/308") != std::string::npos ? "308" : "307";
    std::string target = line.substr(to + 3, line.find("&x=") - to - 3);
    return Answer("HTTP/1.1 " + code + " Moved", "",
                  "Location: " + target + "\r\n");
  };
  RawTlsPeer start(redirecting);
  struct Case {
    std::string name, base, target;
    bool follows;
  };
  const std::vector<Case> cases = {
      {"another port", start.url("/307?to="), elsewhere.url("/landed"), false},
      {"another host", start.url("/308?to="), start.url("/landed", "localhost"),
       false},
      {"a subdomain", start.url("/307?to=", "localhost"),
       start.url("/landed", "api.localhost"), true},
      {"the same host", start.url("/308?to="), "/landed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = start.requests().size();
    // The base URL carries the redirect in the path; the operation's own
    // path follows it.
    auto client = Client(c.base + c.target + "&x=");
    User u;
    u.Email = "new@brenlo.example";
    std::vector<Outcome> outcomes = {
        {"AddUser", ErrorOf(client->AddUser(u))},
        {"AddAuthenticationSystem",
         ErrorOf(client->AddAuthenticationSystem({}))},
    };
    for (const Outcome& o : outcomes) {
      SCOPED_TRACE(o.op);
      if (c.follows) {
        // Both land on the 201 "{}": AddUser takes only 200, the creation
        // likewise; what counts is that the body arrived.
        ASSERT_TRUE(o.error.has_value());
        EXPECT_TRUE(o.error->starts_with("201") || o.error->starts_with("{}"))
            << *o.error;
      } else {
        ASSERT_TRUE(o.error.has_value());
        EXPECT_NE(o.error->find(": redirect to " + c.target +
                                " refused: a request with a body follows a "
                                "307 or 308 only to the same host"),
                  std::string::npos)
            << *o.error;
      }
    }
    const std::size_t landed = start.requests().size() - before;
    EXPECT_EQ(landed, c.follows ? 4u : 2u);
    if (c.follows) {
      std::string last = start.requests().back();
      EXPECT_TRUE(last.starts_with("POST ")) << RequestLine(last);
      EXPECT_FALSE(last.ends_with("\r\n\r\n")) << "the body came along";
    }
  }
  EXPECT_TRUE(elsewhere.requests().empty());

  // The join has no body: it follows to another port as before.
  User u;
  u.ID = "u1";
  Group g;
  g.ID = "g1";
  auto joined = Client(start.url("/307?to=") + elsewhere.url("/landed") + "&x=")
                    ->AddToGroup(u, g);
  EXPECT_TRUE(joined.has_value()) << joined.error().text();
  EXPECT_EQ(elsewhere.requests().size(), 1u);
}

// Only a subjectAltName names the host: a certificate that names it in its
// Common Name alone fails, and the error says so.
TEST_F(HostileTest, TheHostIsMatchedAgainstTheSubjectAltNameAlone) {
  struct Case {
    std::string cert, host, cause;
  };
  const std::vector<Case> cases = {
      {"cn-localhost", "localhost",
       "the server's certificate has no subjectAltName, and its Common Name "
       "is not used"},
      {"cn-ip", "127.0.0.1",
       "the server's certificate has no subjectAltName, and its Common Name "
       "is not used"},
      {"dns-cn-ip", "127.0.0.1",
       "SSL: no alternative certificate subject name matches target host "
       "name '127.0.0.1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    RawTlsPeer peer(Answer("HTTP/1.1 200 OK", R"({"groups":[]})"), c.cert);
    auto groups = Client(peer.url("", c.host))->FindGroups();
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error().text(),
              "GET " + peer.url("/admin/groups/", c.host) +
                  ": TLS certificate verification failed: " + c.cause);
    EXPECT_TRUE(peer.requests().empty());
  }
}

// libcurl's own texts quote the proxy as it was given; none of them may
// show its user name or password.
TEST_F(HostileTest, ProxyCredentialsNeverAppearInErrors) {
  const std::string closed = std::to_string(PickFreePort());
  for (const std::string& proxy : std::vector<std::string>{
           "socks9://alice:pr0xy-pw@127.0.0.1:1",
           "http://alice:pr0xy-pw@127.0.0.1:" + closed,
           "alice:pr0xy-pw@127.0.0.1:" + closed, "http://alice:pr0xy-pw@[::1",
           "http://alice:pr0xy-pw@127.0.0.1:99999"}) {
    SCOPED_TRACE(proxy);
    ScopedEnv env;
    env.Set("HTTPS_PROXY", proxy);
    auto groups = Client("https://127.0.0.1:1")->FindGroups();
    ASSERT_FALSE(groups.has_value());
    const std::string& text = groups.error().text();
    EXPECT_TRUE(text.starts_with("GET https://127.0.0.1:1/admin/groups/: "))
        << text;
    EXPECT_EQ(text.find("pr0xy-pw"), std::string::npos) << text;
    EXPECT_EQ(text.find("alice"), std::string::npos) << text;
  }
}

// Opens the FIFO for writing (and closes it again) if, after a while, a
// reader is still blocked in its open: a test that would hang fails instead.
class FifoUnblocker {
 public:
  explicit FifoUnblocker(std::string path)
      : thread_([this, path = std::move(path)] {
          std::unique_lock lock(mu_);
          if (cv_.wait_for(lock, std::chrono::seconds(5),
                           [this] { return done_; })) {
            return;
          }
          int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) {
            unblocked_ = true;
            close(fd);
          }
        }) {}
  ~FifoUnblocker() { Done(); }
  // True when a reader had to be let through.
  bool Done() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return unblocked_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool unblocked_ = false;
  std::thread thread_;
};

// SSL_CERT_FILE naming a FIFO that nobody writes: an empty store, so the
// certificate fails to verify, at once. A pipe with a writer, as
// `SSL_CERT_FILE=<(command)` gives, works.
TEST_F(HostileTest, ATrustFileThatIsAPipeIsReadWithoutWaitingForever) {
  RawTlsPeer peer(Answer("HTTP/1.1 200 OK", R"({"groups":[]})"));
  TempDir dir;
  const std::string fifo = dir.path() + "/ca.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    ScopedEnv env;
    env.Set("SSL_CERT_FILE", fifo);
    FifoUnblocker unblocker(fifo);
    auto groups = Client(peer.url())->FindGroups();
    EXPECT_FALSE(unblocker.Done()) << "the open of the FIFO blocked";
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error().text(),
              "GET " + peer.url("/admin/groups/") +
                  ": TLS certificate verification failed: SSL certificate "
                  "problem: unable to get local issuer certificate");
  }
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    const std::string ca = ReadFile(SharedPki().file("ca.pem"));
    // In two pieces, the second late: the reader must wait for the end.
    ASSERT_EQ(write(fds[1], ca.data(), 100), 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(write(fds[1], ca.data() + 100, ca.size() - 100),
              static_cast<ssize_t>(ca.size() - 100));
    close(fds[1]);
  });
  ScopedEnv env;
  env.Set("SSL_CERT_FILE", "/dev/fd/" + std::to_string(fds[0]));
  auto groups = Client(peer.url())->FindGroups();
  writer.join();
  close(fds[0]);
  EXPECT_TRUE(groups.has_value()) << groups.error().text();
}

}  // namespace
}  // namespace ravlo::test
