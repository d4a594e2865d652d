// What every request carries, seen at the transport seam.
#include "internal/request.hpp"

#include <gtest/gtest.h>

#include "support/fake_transport.hpp"

namespace ravlo {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(Request, GetCarriesAcceptAndBasicAuthButNoContentType) {
  test::FakeClient c("S3CR3T");
  c.fake->answer(200, R"({"groups":[]})");
  ASSERT_TRUE(c->FindGroups().has_value());
  ASSERT_EQ(c.fake->sent.size(), 1u);
  const auto& r = c.fake->sent[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url(), "https://ravlo.test/admin/groups/");
  // The whole list is compared, so this fixes the order of the headers and would also catch an
  // extra one such as Content-Type.
  EXPECT_EQ(r.headers, (Headers{{"Accept", "application/json"},
                                {"Authorization", "Basic VG9rZW46UzNDUjNU"}}));
  EXPECT_FALSE(r.body.has_value());
}

TEST(Request, BodyComesWithContentType) {
  test::FakeClient c;
  c.fake->answer(200, "{}");
  ASSERT_TRUE(c->AddAuthenticationSystem({}).has_value());
  const auto& r = c.fake->sent.at(0);
  EXPECT_EQ(r.method, "POST");
  // Content-Type is added after the two headers that every request has, so it is expected last.
  EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>(
                                  "Content-Type", "application/json")));
  ASSERT_TRUE(r.body.has_value());
  EXPECT_EQ(r.body->front(), '{');
}

// Index 1 relies on Authorization coming second, after Accept. An empty token does not drop the
// header; only the part that the token adds is missing.
TEST(Request, EmptyTokenStillAuthenticates) {
  test::FakeClient c("");
  c.fake->answer(200, R"({"groups":[]})");
  ASSERT_TRUE(c->FindGroups().has_value());
  EXPECT_EQ(c.fake->sent.at(0).headers.at(1).second, "Basic VG9rZW46");
}

// The path is appended to the base as it is, so a base ending in a slash gives two slashes in a
// row.
TEST(Request, BaseURLIsUsedAsGiven) {
  test::FakeClient c("T", "https://ravlo.test/");
  c.fake->answer(200, R"({"groups":[]})");
  ASSERT_TRUE(c->FindGroups().has_value());
  EXPECT_EQ(c.fake->sent.at(0).url(), "https://ravlo.test//admin/groups/");
}

// The client adds nothing to the transport's message. Fail without a kind means a transport
// failure, and status 0 says that no answer came.
TEST(Request, TransportFailurePassesThrough) {
  test::FakeClient c;
  c.fake->answers.push_back(Fail("GET https://ravlo.test/admin/groups/: boom"));
  auto got = c->FindGroups();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "GET https://ravlo.test/admin/groups/: boom");
  EXPECT_EQ(got.error().kind(), ErrorKind::kTransport);
  EXPECT_EQ(got.error().status(), 0);

  // What the transport refused to send stays a refusal.
  c.fake->answers.push_back(
      Fail("GET http://x/admin/groups/: only https", ErrorKind::kInvalid));
  EXPECT_EQ(c->FindGroups().error().kind(), ErrorKind::kInvalid);
}

TEST(Request, CarriesTheClientsTimeoutAndTracesEachExchange) {
  // The trace callback holds a reference to this list, so it is declared before the client.
  std::vector<RequestTrace> traces;
  test::FakeClient c(
      Options{.timeout = std::chrono::milliseconds(1500),
              .trace = [&](const RequestTrace& t) { traces.push_back(t); }},
      "T", "https://ravlo.test:8443");
  c.fake->answer(404, R"({"users":[]})", "404 Not Found");
  c.fake->answer(200, R"({"groups":[]})");
  // With no users in the answer FindUser stops after the search, so the two calls make two
  // requests and two traces. The 404 is traced like any other answer.
  EXPECT_FALSE(c->FindUser("a b").has_value());
  ASSERT_TRUE(c->FindGroups().has_value());
  ASSERT_EQ(c.fake->sent.size(), 2u);
  EXPECT_EQ(c.fake->sent[0].timeout, std::chrono::milliseconds(1500));
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].method, "GET");
  // The target leaves out the host and the port 8443.
  EXPECT_EQ(traces[0].target, "/admin/users?term=a+b");
  EXPECT_EQ(traces[0].status, 404);
  EXPECT_EQ(traces[0].protocol, "HTTP/1.1");
  // These are microseconds, so 1.5 ms, a thousandth of the timeout with the same figure.
  EXPECT_EQ(traces[0].elapsed, std::chrono::microseconds(1500));
  EXPECT_EQ(traces[1].target, "/admin/groups/");

  test::FakeClient plain;
  plain.fake->answer(200, R"({"groups":[]})");
  ASSERT_TRUE(plain->FindGroups().has_value());
  // Without options the request carries a zero timeout and an empty trace function.
  EXPECT_EQ(plain.fake->sent[0].timeout, std::chrono::milliseconds(0));
  EXPECT_FALSE(plain.fake->sent[0].trace);
}

TEST(Request, TargetIsPathAndQuery) {
  struct Case {
    const char* url;
    const char* target;
  } cases[] = {
      {"https://h/admin/users?term=x", "/admin/users?term=x"},
      {"https://u:p@h:1/a#frag", "/a"},
      {"https://h", "/"},
      {"https://h?q=1", "/?q=1"},
      {"https://h//admin/groups/", "//admin/groups/"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    EXPECT_EQ(internal::Target(k.url), k.target);
  }
}

}  // namespace
}  // namespace ravlo
