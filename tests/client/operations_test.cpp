// The operations' own rules: which requests they send, which statuses they
// test, what they return and print.
#include <gtest/gtest.h>

#include "support/fake_transport.hpp"

namespace ravlo {
namespace {

using test::FakeClient;

TEST(AddUser, RefusesABadAddressWithoutSending) {
  for (const char* email : {"", "ada@example.org ", "ada@example.org\n"}) {
    SCOPED_TRACE(email);
    FakeClient c;
    User u;
    u.Email = email;
    auto got = c->AddUser(u);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), "Invalid email");
    EXPECT_TRUE(c.fake->sent.empty());
  }
}

TEST(AddUser, OnlyA200IsSuccessAndOtherwiseTheBodyIsTheError) {
  FakeClient c;
  User u;
  u.Email = "ada@example.org";
  c.fake->answer(201, R"({"id":"u1"})", "201 Created");
  auto refused = c->AddUser(u);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), R"({"id":"u1"})");

  c.fake->answer(200, R"({"id":"u1","email":"ada@example.org"})");
  auto made = c->AddUser(u);
  ASSERT_TRUE(made.has_value()) << made.error().text();
  EXPECT_EQ(made->ID, "u1");
  EXPECT_EQ(c.fake->sent.at(1).url, "https://ravlo.test/admin/users/");
  EXPECT_EQ(*c.fake->sent.at(1).body,
            R"({"email":"ada@example.org",)"
            R"("updated_at":"0001-01-01T00:00:00Z",)"
            R"("created_at":"0001-01-01T00:00:00Z"})");
}

TEST(FindUser, SearchesThenFetchesTheFirstMatchByID) {
  FakeClient c;
  c.fake->answer(200,
                 R"({"users":[{"id":"u/1","login":"summary"},{"id":"u2"}]})");
  c.fake->answer(404, R"({"id":"u/1","login":"full","firstname":"Ada"})");
  auto got = c->FindUser("ada lovelace@x");
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->Login, "full");
  EXPECT_EQ(got->Firstname, "Ada");
  ASSERT_EQ(c.fake->sent.size(), 2u);
  EXPECT_EQ(c.fake->sent[0].url,
            "https://ravlo.test/admin/users?term=ada+lovelace%40x");
  // A server-chosen identifier cannot move the request to another endpoint.
  EXPECT_EQ(c.fake->sent[1].url, "https://ravlo.test/admin/users/u%2F1");
}

TEST(FindUser, FailsWithoutASecondRequest) {
  struct Case {
    const char* body;
    const char* error;  // nullptr: any decoder text
  } cases[] = {
      {R"({"users":[]})", "User not found"},
      {R"({"message":"no such thing"})", "User not found"},
      {"<html>502 Bad Gateway</html>", nullptr},
      {R"({"users":[{"id":".."}]})", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    FakeClient c;
    c.fake->answer(200, k.body);
    auto got = c->FindUser("a@b.c");
    ASSERT_FALSE(got.has_value());
    if (k.error) {
      EXPECT_EQ(got.error().text(), k.error);
    }
    EXPECT_EQ(c.fake->sent.size(), 1u);
  }
}

TEST(FindUsers, AsksForOnePageAndPrintsFailures) {
  FakeClient c;
  c.fake->answer(200, R"({"users":[{"id":"a"},{"id":"b"}]})");
  EXPECT_EQ(c->FindUsers().size(), 2u);
  EXPECT_EQ(c.fake->sent.at(0).url,
            "https://ravlo.test/admin/users?per-page=1000");
  EXPECT_EQ(c.printed, "");

  c.fake->answers.push_back(Fail("GET x: refused"));
  EXPECT_TRUE(c->FindUsers().empty());
  EXPECT_EQ(c.printed, "GET x: refused\n");

  c.printed.clear();
  c.fake->answer(500, "oops");
  EXPECT_TRUE(c->FindUsers().empty());
  EXPECT_FALSE(c.printed.empty());
  EXPECT_EQ(c.printed.back(), '\n');
}

TEST(AddToGroup, PutsWithoutBodyAndPrintsTheAnswerWhateverTheStatus) {
  FakeClient c;
  User u;
  u.ID = "u1";
  Group g;
  g.ID = "g 1";
  c.fake->answer(404, R"({"message":"nope"})", "404 Not Found");
  EXPECT_TRUE(c->AddToGroup(u, g).has_value());
  const auto& r = c.fake->sent.at(0);
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.url, "https://ravlo.test/admin/groups/g%201/users/u1");
  EXPECT_FALSE(r.body.has_value());
  EXPECT_EQ(c.printed, R"(resp.Body {"message":"nope"})");
}

TEST(AddToGroup, SendsNothingForAnEmptyID) {
  User u;
  Group g;
  g.ID = "g1";
  FakeClient c;
  auto got = c->AddToGroup(u, g);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "User ID is empty");
  u.ID = "u1";
  got = c->AddToGroup(u, Group{});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "Group ID is empty");
  EXPECT_TRUE(c.fake->sent.empty());
  EXPECT_EQ(c.printed, "");
}

TEST(AddAuthenticationSystem, OnlyA200IsSuccessAndTheStatusTextIsTheError) {
  FakeClient c;
  c.fake->answer(201, "{}", "201 Created");
  auto got = c->AddAuthenticationSystem({});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "201 Created");
  EXPECT_TRUE(c.fake->sent.at(0).discardBody);
  EXPECT_EQ(c.fake->sent.at(0).url,
            "https://ravlo.test/admin/system/authentication-systems/");
}

TEST(AuthenticationSystemByName, FirstExactMatchWins) {
  const char* list = R"({"authentication-systems":[)"
                     R"({"id":"a","name":"brenlo sso"},)"
                     R"({"id":"b","name":"Brenlo SSO "},)"
                     R"({"id":"c","name":"Brenlo SSO"},)"
                     R"({"id":"d","name":"Brenlo SSO"}]})";
  FakeClient c;
  c.fake->answer(200, list);
  auto got = c->AuthenticationSystemByName("Brenlo SSO");
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->ID, "c");

  for (const char* body : {R"({"authentication-systems":[]})", list}) {
    c.fake->answer(200, body);
    auto none = c->AuthenticationSystemByName("BRENLO SSO");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text(), "Authentication sysytem not found");
  }
}

TEST(AuthenticationSystemByID, DecodesWhateverTheStatus) {
  FakeClient c;
  c.fake->answer(404, R"({"message":"not found"})", "404 Not Found");
  auto got = c->AuthenticationSystemByID("fe");
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->ID, "");
  EXPECT_EQ(c.fake->sent.at(0).url,
            "https://ravlo.test/admin/system/authentication-systems/fe");

  c.fake->answer(404, "<html>Not Found</html>", "404 Not Found");
  EXPECT_FALSE(c->AuthenticationSystemByID("fe").has_value());
}

}  // namespace
}  // namespace ravlo
