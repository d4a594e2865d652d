// The transport against cpp-httplib's HTTPS server on loopback: redirects,
// trust, connection reuse, failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

using internal::HttpRequest;

// "/echo" answers with what it received; "/redirect/<code>?to=<url>" and
// "/hops/<n>" redirect.
void Routes(httplib::Server& s) {
  s.set_keep_alive_max_count(1000);
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    std::string out = req.method + "|" + req.body + "|" +
                      req.get_header_value("Content-Type") + "|" +
                      req.get_header_value("Content-Length") + "|" +
                      req.get_header_value("Authorization");
    res.set_content(out, "text/plain");
  };
  s.Get("/echo", echo);
  s.Post("/echo", echo);
  s.Put("/echo", echo);
  auto redirect = [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    res.set_header("Location", req.get_param_value("to"));
  };
  s.Get(R"(/redirect/(\d+))", redirect);
  s.Post(R"(/redirect/(\d+))", redirect);
  s.Put(R"(/redirect/(\d+))", redirect);
  s.Get("/leak", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "http://Token:secret@" +
                                   req.get_header_value("Host") + "/echo");
  });
  s.Get(R"(/hops/(\d+))",
        [](const httplib::Request& req, httplib::Response& res) {
          int n = std::stoi(req.matches[1]);
          if (n == 0) {
            res.set_content("arrived", "text/plain");
            return;
          }
          res.status = 302;
          res.set_header("Location", "/hops/" + std::to_string(n - 1));
        });
}

class HttpsTest : public TransportTest {};

TEST_F(HttpsTest, RedirectsChangeTheMethodOnlyAfter301To303) {
  HttpsPeer peer(Routes);
  auto transport = NewTransport();
  struct Case {
    std::string method;
    int code;
    std::optional<std::string> body;
    std::string echoed;  // method|body|content-type|content-length|auth
  };
  const std::string auth = "Basic VG9rZW46c2VjcmV0";
  const std::vector<Case> cases = {
      {"POST", 301, "{}", "GET||||" + auth},
      {"PUT", 301, "{}", "GET||||" + auth},
      {"POST", 302, "{}", "GET||||" + auth},
      {"PUT", 302, std::nullopt, "GET||||" + auth},
      {"POST", 303, "{}", "GET||||" + auth},
      {"PUT", 303, "{}", "GET||||" + auth},
      {"GET", 303, std::nullopt, "GET||||" + auth},
      {"POST", 307, "{\"a\":1}", "POST|{\"a\":1}|application/json|7|" + auth},
      {"PUT", 307, "{}", "PUT|{}|application/json|2|" + auth},
      {"PUT", 308, std::nullopt, "PUT|||0|" + auth},
      {"POST", 308, "{}", "POST|{}|application/json|2|" + auth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.code));
    auto r = transport->Send(Request(
        c.method, peer.url("/redirect/" + std::to_string(c.code) + "?to=/echo"),
        c.body));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, c.echoed);
  }
  EXPECT_EQ(peer.connections(), 1);
}

TEST_F(HttpsTest, TenRedirectsAreFollowedAndTheEleventhFails) {
  HttpsPeer peer(Routes);
  auto transport = NewTransport();
  auto ten = transport->Send(Request("GET", peer.url("/hops/10")));
  ASSERT_TRUE(ten.has_value()) << ten.error().text();
  EXPECT_EQ(ten->body, "arrived");
  auto eleven = transport->Send(Request("GET", peer.url("/hops/11")));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().text(),
            "GET " + peer.url("/hops/1") + ": stopped after 10 redirects");
}

TEST_F(HttpsTest, AuthorizationGoesOnlyToTheSameHostAndPort) {
  HttpsPeer peer(Routes);
  HttpsPeer elsewhere(Routes);
  auto transport = NewTransport();
  auto to = [](const std::string& url) {
    return "/redirect/307?to=" + httplib::detail::encode_query_param(url);
  };
  struct Case {
    std::string name, start;
    bool carried;
  };
  const std::vector<Case> cases = {
      {"same host", peer.url(to("/echo")), true},
      {"same host, absolute", peer.url(to(peer.url("/echo"))), true},
      {"IP to name", peer.url(to(peer.url("/echo", "localhost"))), false},
      {"name to IP", peer.url(to(peer.url("/echo")), "localhost"), false},
      {"other port", peer.url(to(elsewhere.url("/echo"))), false},
      {"name to subdomain",
       peer.url(to(peer.url("/echo", "api.localhost")), "localhost"), true},
      {"subdomain to name",
       peer.url(to(peer.url("/echo", "localhost")), "api.localhost"), false},
      // Away and back again: once dropped, it stays dropped.
      {"there and back",
       peer.url(to(peer.url(to(peer.url("/echo")), "localhost"))), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = transport->Send(Request("GET", c.start));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->body.ends_with("|Basic VG9rZW46c2VjcmV0"), c.carried)
        << r->body;
  }
}

TEST_F(HttpsTest, FailuresNameTheMethodAndTheUrlButNoSecret) {
  HttpsPeer peer(Routes);
  const std::string closed =
      "https://127.0.0.1:" + std::to_string(PickFreePort());
  const std::string at = std::to_string(peer.port());
  struct Case {
    std::string method, url;
    std::string text;  // the whole error text, or its start when it ends in *
  };
  const std::vector<Case> cases = {
      {"GET", closed + "/admin/users?term=x",
       "GET " + closed + "/admin/users?term=x: *"},
      {"PUT", "https://Token:secret@127.0.0.1:1/x",
       "PUT https://xxxxx@127.0.0.1:1/x: *"},
      {"GET", "http://127.0.0.1:" + at + "/echo",
       "GET http://127.0.0.1:" + at + "/echo: only https URLs are allowed"},
      {"GET", "127.0.0.1:" + at + "/echo", "GET 127.0.0.1:" + at + "/echo: *"},
      {"GET", "https://127.0.0.1:99999/", "GET https://127.0.0.1:99999/: *"},
      {"GET", peer.url("/redirect/302?to=http://127.0.0.1:" + at + "/echo"),
       "GET " + peer.url("/redirect/302?to=http://127.0.0.1:" + at + "/echo") +
           ": redirect to http://127.0.0.1:" + at +
           "/echo refused: only https URLs are allowed"},
      {"GET", peer.url("/leak"),
       "GET " + peer.url("/leak") + ": redirect to http://xxxxx@127.0.0.1:" +
           at + "/echo refused: only https URLs are allowed"},
  };
  auto transport = NewTransport();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = transport->Send(Request(c.method, c.url));
    ASSERT_FALSE(r.has_value());
    const std::string& text = r.error().text();
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
    EXPECT_EQ(text.find("VG9rZW"), std::string::npos) << text;
    std::size_t star = c.text.find('*');
    if (star == std::string::npos) {
      EXPECT_EQ(text, c.text);
    } else {
      EXPECT_TRUE(text.starts_with(c.text.substr(0, star))) << text;
      std::string tail = c.text.substr(star + 1);
      EXPECT_TRUE(text.ends_with(tail)) << text;
      EXPECT_GT(text.size(), c.text.size()) << "a cause follows: " << text;
    }
  }
}

TEST_F(HttpsTest, UntrustedOrMisnamedCertificatesFailSayingSo) {
  struct Case {
    std::string cert, cause;
  };
  const std::vector<Case> cases = {
      {"rogue",
       "TLS certificate verification failed: SSL certificate problem: "
       "unable to get local issuer certificate"},
      {"other",
       "TLS certificate verification failed: SSL: no alternative certificate "
       "subject name matches target host name '127.0.0.1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    HttpsPeer peer(Routes, c.cert);
    auto r = NewTransport()->Send(Request("GET", peer.url("/echo")));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "GET " + peer.url("/echo") + ": " + c.cause);
  }
}

// A directory holding the throwaway CA under its OpenSSL hash name.
class HashedCaDir {
 public:
  HashedCaDir() {
    std::filesystem::copy_file(SharedPki().file("ca.pem"),
                               dir_.path() + "/ca.pem");
    std::string cmd = "openssl rehash '" + dir_.path() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

TEST_F(HttpsTest, TrustComesFromSslCertFileAndSslCertDir) {
  HashedCaDir hashed;
  const char* systemFile = "/etc/ssl/certs/ca-certificates.crt";
  const char* systemDir = "/etc/ssl/certs";
  struct Case {
    std::string name;
    const char* file;
    const char* dir;
    bool trusted;
  };
  const std::string ca = SharedPki().file("ca.pem");
  const std::string dirs = std::string(systemDir) + ":" + hashed.path();
  const std::vector<Case> cases = {
      {"file", ca.c_str(), nullptr, true},
      {"dir", nullptr, hashed.path().c_str(), true},
      {"system file, our dir", systemFile, hashed.path().c_str(), true},
      // The CA is only in the file: read once the directory falls short.
      {"our file, system dir", ca.c_str(), systemDir, true},
      {"system store only", systemFile, systemDir, false},
      {"several dirs", nullptr, dirs.c_str(), true},
  };
  HttpsPeer peer(Routes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    env.Set("SSL_CERT_FILE", c.file).Set("SSL_CERT_DIR", c.dir);
    int before = peer.connections();
    auto transport = NewTransport();
    for (int i = 0; i < 3; ++i) {
      auto r = transport->Send(Request("GET", peer.url("/echo")));
      ASSERT_EQ(r.has_value(), c.trusted)
          << (r ? std::string("trusted") : r.error().text());
      if (!r) {
        EXPECT_NE(r.error().text().find("TLS certificate verification failed"),
                  std::string::npos);
        break;
      }
    }
    if (c.trusted) {
      EXPECT_EQ(peer.connections(), before + 1);
    }
  }
}

TEST_F(HttpsTest, SequentialRequestsShareOneConnection) {
  HttpsPeer peer(Routes);
  auto transport = NewTransport();
  for (int i = 0; i < 20; ++i) {
    auto r = transport->Send(
        Request(i % 2 ? "PUT" : "POST", peer.url("/echo"),
                i % 3 ? std::optional<std::string>("{}") : std::nullopt));
    ASSERT_TRUE(r.has_value()) << r.error().text();
  }
  EXPECT_EQ(peer.connections(), 1);
}

TEST_F(HttpsTest, ServerCompressedAnswersAreDecoded) {
  std::promise<std::string> encoding;
  const std::string json = "[" + std::string(20000, '1') + "]";
  HttpsPeer peer([&](httplib::Server& s) {
    s.Get("/json", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(json, "application/json");
    });
    // Called once the answer is written, maybe after the client has it.
    s.set_logger([&](const httplib::Request&, const httplib::Response& res) {
      encoding.set_value(res.get_header_value("Content-Encoding"));
    });
  });
  auto r = NewTransport()->Send(Request("GET", peer.url("/json")));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->body, json);
  auto sent = encoding.get_future();
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(sent.get(), "gzip");
}

}  // namespace
}  // namespace ravlo::test
