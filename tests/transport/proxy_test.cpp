// Proxies from HTTPS_PROXY/https_proxy and NO_PROXY/no_proxy, through
// tinyproxy and a scripted tunnelling proxy on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/daemon.hpp"
#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

class ProxyTest : public TransportTest {
 protected:
  void SetUp() override {
    const std::string conf = dir_.path() + "/tinyproxy.conf";
    ASSERT_TRUE(proxy_.Start(
        "/usr/bin/tinyproxy",
        [&](int port) {
          dir_.write("tinyproxy.conf", "Port " + std::to_string(port) +
                                           "\nListen 127.0.0.1\nLogFile \"" +
                                           log() +
                                           "\"\nLogLevel Info\n"
                                           "MaxClients 20\nTimeout 60\n");
          return std::vector<std::string>{"-d", "-c", conf};
        },
        log(), "Starting main loop"));
  }

  std::string log() const { return dir_.path() + "/tinyproxy.log"; }
  std::string proxyUrl() const {
    return "http://127.0.0.1:" + std::to_string(proxy_.port());
  }
  int tunnels(int port) const {
    std::string text = ReadFile(log());
    std::string needle = "CONNECT 127.0.0.1:" + std::to_string(port) + " ";
    int n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos;
         pos = text.find(needle, pos + 1)) {
      ++n;
    }
    return n;
  }

  TempDir dir_;
  Daemon proxy_;
};

TEST_F(ProxyTest, HttpsProxyTunnelsUnlessNoProxyNamesTheHost) {
  HttpsPeer peer([](httplib::Server& s) {
    s.Get("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("through", "text/plain");
    });
  });
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;
    int tunnels;  // for three requests
  };
  const std::string proxy = proxyUrl();
  const std::vector<Case> cases = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy}}, 1},
      {"https_proxy", {{"https_proxy", proxy}}, 1},
      {"without a scheme", {{"HTTPS_PROXY", proxy.substr(7)}}, 1},
      {"NO_PROXY", {{"HTTPS_PROXY", proxy}, {"NO_PROXY", "127.0.0.1"}}, 0},
      {"no_proxy",
       {{"https_proxy", proxy}, {"no_proxy", "other,127.0.0.1"}},
       0},
      {"NO_PROXY for another host",
       {{"HTTPS_PROXY", proxy}, {"NO_PROXY", "localhost"}},
       1},
      // Only the two variables count; libcurl would read these by itself.
      {"ALL_PROXY", {{"ALL_PROXY", proxy}, {"all_proxy", proxy}}, 0},
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy}, {"http_proxy", proxy}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    for (const auto& [name, value] : c.env) env.Set(name, value);
    int before = tunnels(peer.port());
    auto transport = NewTransport();
    for (int i = 0; i < 3; ++i) {
      auto r = transport->Send(Request("GET", peer.url("/x")));
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(r->body, "through");
    }
    EXPECT_EQ(tunnels(peer.port()) - before, c.tunnels);
  }
}

// A caller's trust file and proxy (a profile's, in ravlo) replace the
// environment's; left empty, the environment decides.
TEST_F(ProxyTest, TheCallersTrustFileAndProxyReplaceTheEnvironments) {
  HttpsPeer peer([](httplib::Server& s) {
    s.Get("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("through", "text/plain");
    });
  });
  ScopedEnv env;
  env.Set("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
  env.Set("HTTPS_PROXY", "http://127.0.0.1:1");  // refuses connections
  const int before = tunnels(peer.port());
  auto given = internal::NewCurlTransport(
      {}, {.trustFile = SharedPki().file("ca.pem"), .proxy = proxyUrl()});
  auto r = given->Send(Request("GET", peer.url("/x")));
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->body, "through");
  EXPECT_EQ(tunnels(peer.port()) - before, 1);

  env.Set("HTTPS_PROXY", nullptr);
  auto fromEnvironment = internal::NewCurlTransport({}, {});
  auto untrusted = fromEnvironment->Send(Request("GET", peer.url("/x")));
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_NE(
      untrusted.error().text().find("TLS certificate verification failed"),
      std::string::npos)
      << untrusted.error().text();
}

// NO_PROXY in each of its forms, against the host names curl resolves to
// loopback by itself; the scripted proxy records every tunnel it makes.
class NoProxyTest : public TransportTest {};

TEST_F(NoProxyTest, EveryFormIsHonoured) {
  HttpsPeer peer([](httplib::Server& s) {
    s.Get("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("here", "text/plain");
    });
  });
  TunnelProxy proxy;
  const std::string port = std::to_string(peer.port());
  struct Case {
    std::string noProxy, host;
    bool direct;
  };
  const std::vector<Case> cases = {
      {"localhost", "localhost", true},
      {"localhost", "api.localhost", true},
      {"localhost", "127.0.0.1", false},
      {"LocalHost", "localhost", true},
      {".localhost", "localhost", false},
      {".localhost", "api.localhost", true},
      {"*.localhost", "localhost", false},
      {"*.localhost", "api.localhost", true},
      {"calhost", "localhost", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "localhost", false},
      {"127.0.0.0/8", "127.0.0.1", true},
      {"127.0.0.0/8", "localhost", false},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"127.0.0.1:" + port, "127.0.0.1", true},
      {"127.0.0.1:1", "127.0.0.1", false},
      {"127.0.0.0/8:" + port, "127.0.0.1", true},
      {"*.localhost:" + port, "api.localhost", true},
      {"localhost:1", "localhost", false},
      {" other.example , localhost ", "localhost", true},
      {"*", "api.localhost", true},
      {"*", "127.0.0.1", true},
      {"", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NO_PROXY=\"" + c.noProxy + "\" for " + c.host);
    ScopedEnv env;
    env.Set("HTTPS_PROXY", proxy.url()).Set("NO_PROXY", c.noProxy);
    const std::size_t before = proxy.targets().size();
    auto r = NewTransport()->Send(Request("GET", peer.url("/x", c.host)));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->body, "here");
    const std::vector<std::string> targets = proxy.targets();
    EXPECT_EQ(targets.size() - before, c.direct ? 0u : 1u);
    if (!c.direct && targets.size() > before) {
      EXPECT_EQ(targets.back(), c.host + ":" + port);
    }
  }
}

TEST_F(ProxyTest, AnUnreachableProxyFailsWithoutShowingItsCredentials) {
  ScopedEnv env;
  env.Set("HTTPS_PROXY",
          "http://user:pr0xy-pw@127.0.0.1:" + std::to_string(PickFreePort()));
  auto r = NewTransport()->Send(Request("GET", "https://127.0.0.1:1/x"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("GET https://127.0.0.1:1/x: "))
      << r.error().text();
  EXPECT_EQ(r.error().text().find("pr0xy-pw"), std::string::npos);
}

}  // namespace
}  // namespace ravlo::test
