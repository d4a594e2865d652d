// What the network or a broken server can throw at a client, through whole
// operations over real HTTPS: cut connections, answers that are not JSON,
// absurd nesting, huge values, a decompression bomb. Each must end in an
// error value that names the request and not the token, never in a crash, a
// hang or memory blown up; large but sound answers must still work.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "internal/client_factory.hpp"
#include "internal/transport/curl_transport.hpp"
#include "ravlo/ravlo.hpp"
#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "support/pki.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_env.hpp"

namespace ravlo::test {
namespace {

constexpr const char* kToken = "FAULTSTOKENQ7ZZ2345ABCDEFGHIJKLM";

// One operation's outcome: its error text, or nullopt on success.
struct Outcome {
  std::string op;
  std::optional<std::string> error;
};

template <class R>
std::optional<std::string> ErrorOf(const R& r) {
  if (r) return std::nullopt;
  return r.error().text();
}

class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() {
    env_.Set("SSL_CERT_FILE", SharedPki().file("ca.pem"))
        .Set("SSL_CERT_DIR", nullptr)
        .Set("HTTPS_PROXY", nullptr)
        .Set("https_proxy", nullptr);
  }

  // A client whose printing lands in printed_.
  std::unique_ptr<Ravlo> Client(const std::string& url,
                                const std::string& token = kToken) {
    return internal::ClientFactory::Make(
        {.Token = token, .RavloURL = url}, internal::NewCurlTransport({}),
        [this](std::string_view s) { printed_.append(s); });
  }

  // Every operation that reads an answer, once, in this order.
  static std::vector<Outcome> ReadingOperations(const Ravlo& c) {
    User u;
    u.Email = "new@brenlo.example";
    return {
        {"AddUser", ErrorOf(c.AddUser(u))},
        {"FindUser", ErrorOf(c.FindUser("student@brenlo.example"))},
        {"FindGroups", ErrorOf(c.FindGroups())},
        {"FindAuthenticationSystems", ErrorOf(c.FindAuthenticationSystems())},
        {"AuthenticationSystemByName",
         ErrorOf(c.AuthenticationSystemByName("Brenlo SSO"))},
        {"AuthenticationSystemByID", ErrorOf(c.AuthenticationSystemByID("fe"))},
    };
  }

  ScopedEnv env_;
  std::string printed_;
};

std::string Nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The connection goes away before the status line, or halfway through the
// body: every operation fails with the request named and the token unseen;
// FindUsers prints that failure and returns nothing.
TEST_F(FaultsTest, ConnectionsCutBeforeTheHeadersOrInTheBodyAreErrors) {
  for (const char* cut : {"drop", "truncate"}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    const std::string script =
        std::string(R"([{"path": "/admin/", "prefix": true, ")") + cut +
        R"(": true, "body": ")" + std::string(5000, 'x') + R"("}])";
    Sandbox server({.script_file = dir.write("script.json", script)});
    ASSERT_TRUE(server.running());
    auto client = Client(server.url());

    auto outcomes = ReadingOperations(*client);
    User u;
    u.ID = "u1";
    Group g;
    g.ID = "g1";
    outcomes.push_back({"AddToGroup", ErrorOf(client->AddToGroup(u, g))});
    for (const Outcome& o : outcomes) {
      SCOPED_TRACE(o.op);
      ASSERT_TRUE(o.error.has_value());
      EXPECT_TRUE(o.error->starts_with("GET " + server.url() + "/admin/") ||
                  o.error->starts_with("POST " + server.url() + "/admin/") ||
                  o.error->starts_with("PUT " + server.url() + "/admin/"))
          << *o.error;
      EXPECT_EQ(o.error->find(kToken), std::string::npos);
      std::fprintf(stderr, "PEEK %s\n", o.error->c_str());
    }
    printed_.clear();
    EXPECT_TRUE(client->FindUsers().empty());
    EXPECT_TRUE(printed_.starts_with("GET " + server.url() +
                                     "/admin/users?per-page=1000: "))
        << printed_;
    EXPECT_EQ(printed_.back(), '\n');
  }
}

// Answers whose bodies are no JSON at all, not UTF-8, or nested 100,000
// levels deep (at the top, and inside an any-value field), plain and gzipped:
// every decoding operation fails cleanly with the decoder's error.
TEST_F(FaultsTest, BodiesThatDoNotDecodeAreDecodeErrors) {
  const struct {
    const char* name;
    std::string body;
  } kBodies[] = {
      {"an HTML error page", "<html><body>502 Bad Gateway</body></html>"},
      {"not UTF-8", "{\"users\":[{\"id\":\"\xff\xfe\"}],\"groups\":[]}"},
      {"nested at the top", Nested(100'000)},
      {"nested in a field",
       R"({"users":[{"id":"u1","url":)" + Nested(100'000) + "}]}"},
  };
  for (const auto& b : kBodies) {
    for (bool gzip : {false, true}) {
      SCOPED_TRACE(std::string(b.name) + (gzip ? ", gzipped" : ""));
      RawTlsPeer peer(gzip ? Answer("HTTP/1.1 200 OK", Gzip(b.body),
                                    "Content-Encoding: gzip\r\n")
                           : Answer("HTTP/1.1 200 OK", b.body));
      auto client = Client(peer.url());
      for (const Outcome& o : ReadingOperations(*client)) {
        SCOPED_TRACE(o.op);
        ASSERT_TRUE(o.error.has_value());
        EXPECT_TRUE(o.error->starts_with("json: ")) << *o.error;
        std::fprintf(stderr, "PEEK %s\n", o.error->substr(0,150).c_str());
      }
      printed_.clear();
      EXPECT_TRUE(client->FindUsers().empty());
      EXPECT_TRUE(printed_.starts_with("json: ")) << printed_.substr(0, 200);
      // The creation reads no body, and the join prints it as it came.
      EXPECT_TRUE(client->AddAuthenticationSystem({}).has_value());
      printed_.clear();
      User u;
      u.ID = "u1";
      Group g;
      g.ID = "g1";
      EXPECT_TRUE(client->AddToGroup(u, g).has_value());
      EXPECT_EQ(printed_, "resp.Body " + b.body);
    }
  }
}

// A user whose any-value field holds 200,000 numbers (about 1.3 MB of JSON,
// sent gzipped by the server) comes through whole, and goes back whole.
TEST_F(FaultsTest, AnAnyValueFieldWithALargeArrayWorks) {
  constexpr int kCount = 200'000;
  std::string array = "[";
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) array += ',';
    array += std::to_string(i) + ".5";
  }
  array += "]";
  TempDir dir;
  Sandbox server(
      {.seed_file = dir.write(
           "seed.json",
           R"({"users":[{"id":"big","email":"big@brenlo.example","img_digest":)" +
               array + "}]}")});
  ASSERT_TRUE(server.running());
  auto client = Client(server.url(), server.token());

  auto user = client->FindUser("big@brenlo.example");
  ASSERT_TRUE(user.has_value()) << user.error().text();
  const auto* got = std::get_if<Any::Array>(&user->ImgDigest.value());
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(got->front(), Any(0.5));
  EXPECT_EQ(got->back(), Any(kCount - 0.5));

  User copy = *user;
  copy.ID.clear();
  copy.Email = "copy@brenlo.example";
  auto added = client->AddUser(copy);
  ASSERT_TRUE(added.has_value()) << added.error().text();
  EXPECT_EQ(added->ImgDigest, user->ImgDigest);
}

// 300 MiB of zeros in a 300 KB gzip answer: the client stops at its 256 MiB
// cap with an error instead of decoding it all, with the default limits.
TEST_F(FaultsTest, AGzipBombStopsAtTheBodyCap) {
  RawTlsPeer peer(Answer("HTTP/1.1 200 OK", GzipOfZeros(std::size_t{300} << 20),
                         "Content-Encoding: gzip\r\n"));
  auto client = NewRavlo({.Token = kToken, .RavloURL = peer.url()});
  auto groups = client->FindGroups();
  ASSERT_FALSE(groups.has_value());
  EXPECT_EQ(groups.error().text(), "GET " + peer.url() +
                                       "/admin/groups/: response body larger "
                                       "than 268435456 bytes");
}

}  // namespace
}  // namespace ravlo::test
