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

#include "faults/fixture.hpp"
#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {
namespace {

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
    for (Outcome& o : WritingOperations(*client)) outcomes.push_back(o);
    for (const Outcome& o : outcomes) {
      SCOPED_TRACE(o.op);
      ASSERT_TRUE(o.error.has_value());
      EXPECT_TRUE(o.error->starts_with("GET " + server.url() + "/admin/") ||
                  o.error->starts_with("POST " + server.url() + "/admin/") ||
                  o.error->starts_with("PUT " + server.url() + "/admin/"))
          << *o.error;
      EXPECT_EQ(o.error->find(kToken), std::string::npos);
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
