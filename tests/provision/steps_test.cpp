// The steps run in-process on a recording transport: what they print and
// which requests they send.
#include "provision/steps.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "provision/in_process.hpp"
#include "support/fake_transport.hpp"

namespace ravlo::provision {
namespace {

// The steps on a context in memory; the client prints to its console, as it
// does in a program.
struct StepRun : test::Captured {
  using Captured::Captured;
  std::string text() const { return out.text(); }

  // The lambda captures this, so a StepRun must stay where it was built: a copy would go on
  // printing to the old object's console. It uses ctx, which the base class has set up before this
  // member is initialised.
  test::FakeClient c{"T", "https://ravlo.test",
                     [this](std::string_view s) { ctx.console.print(s); }};
  // Declared after c because members are initialised in order and this pointer is read out of c.
  test::FakeTransport* fake = c.fake;
};

// A group matches on its exact name, case and trailing spaces included. The number printed is its
// place in the whole list, so matches at 0 and 2 print "0 : a" and "2 : c", and the join goes to
// c.
TEST(Enrol, PrintsEveryMatchAndJoinsTheLast) {
  struct Case {
    const char* groups;
    const char* printed;
    const char* joinURL;  // nullptr: no join sent
  } cases[] = {
      {R"([{"name":"Staff","id":"g0"},{"name":"Brenlo students","id":"g1"},)"
       R"({"name":"Guests","id":"g2"}])",
       "Invalid email\n1 : g1\nresp.Body {}",
       "https://ravlo.test/admin/groups/g1/users/u1"},
      {R"([{"name":"Brenlo students","id":"a"},{"name":"x","id":"b"},)"
       R"({"name":"Brenlo students","id":"c"}])",
       "Invalid email\n0 : a\n2 : c\nresp.Body {}",
       "https://ravlo.test/admin/groups/c/users/u1"},
      {R"([{"name":"brenlo students","id":"a"},)"
       R"({"name":"Brenlo students ","id":"b"}])",
       "Invalid email\nGroup ID is empty\n", nullptr},
      {"[]", "Invalid email\nGroup ID is empty\n", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.groups);
    StepRun cap;
    cap.fake->answer(200, std::string(R"({"groups":)") + k.groups + "}");
    // Queued for the join; when no group matches it stays unused.
    cap.fake->answer(200, "{}");
    User u;
    // The user has an ID and nothing else. The complaint about the e-mail comes first in the
    // output and does not stop the enrolment.
    u.ID = "u1";
    Enrol(*cap.c, u, cap.ctx);
    EXPECT_EQ(cap.text(), k.printed);
    // One request lists the groups and a second one joins. A wrong count ends the test here,
    // before sent[1] is read out of range.
    ASSERT_EQ(cap.fake->sent.size(), k.joinURL ? 2u : 1u);
    if (k.joinURL) {
      EXPECT_EQ(cap.fake->sent[1].method, "PUT");
      EXPECT_EQ(cap.fake->sent[1].url(), k.joinURL);
    }
  }
}

TEST(Enrol, SkipsTheJoinWhenTheGroupsCannotBeListed) {
  StepRun cap;
  cap.fake->answers.push_back(
      Fail("GET https://ravlo.test/admin/groups/: boom"));
  User u;
  u.ID = "u1";
  Enrol(*cap.c, u, cap.ctx);
  EXPECT_EQ(cap.text(),
            "Invalid email\nGET https://ravlo.test/admin/groups/: boom\n");
  // Without a list there is no group to join, and the failed request is not repeated.
  EXPECT_EQ(cap.fake->sent.size(), 1u);
}

TEST(Enrol, ReportsAFailedJoin) {
  StepRun cap;
  cap.fake->answer(200, R"({"groups":[{"name":"Brenlo students","id":"g"}]})");
  // The list has been answered by then, so the match is printed before this failure, whose text
  // takes the place of the "resp.Body" line.
  cap.fake->answers.push_back(Fail("PUT https://ravlo.test/x: reset"));
  User u;
  u.ID = "u1";
  Enrol(*cap.c, u, cap.ctx);
  EXPECT_EQ(cap.text(),
            "Invalid email\n0 : g\nPUT https://ravlo.test/x: reset\n");
}

// The first word of the answer must be exactly Y: blanks before it and words after it are ignored,
// while "Yes" does not count. An empty answer or end of input means no.
TEST(EnsureAuthenticationSystem, OnlyACapitalYCreatesTheSystem) {
  struct Case {
    std::string answer;
    bool creates;
  } cases[] = {
      {"Y\n", true},    {"  Y\r\n", true}, {"Y more words\n", true},
      {"Y", true},      {"y\n", false},    {"yes\n", false},
      {"Yes\n", false}, {"\n", false},     {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("answer \"" + c.answer + "\"");
    StepRun cap(c.answer);
    cap.fake->answer(200, R"({"authentication-systems":[]})");
    cap.fake->answer(200, "{}");
    EnsureAuthenticationSystem(*cap.c, Settings{}, App(), cap.ctx);
    // The text is the same for either answer, so the number of requests is what tells the cases
    // apart.
    EXPECT_EQ(cap.text(), "Auth system not found\n");
    ASSERT_EQ(cap.fake->sent.size(), c.creates ? 2u : 1u);
    if (c.creates) {
      EXPECT_EQ(cap.fake->sent[1].method, "POST");
    }
  }
}

// The whole JSON text is compared, so the order of the fields counts as well as their values. The
// two URLs are ssoURL with /login and /logout appended.
TEST(SignOnSystem, IsBuiltFromTheSettings) {
  Settings s;
  s.ssoURL = "https://sso.brenlo.example:8282";
  s.orgDomain = ".brenlo.example";
  s.internalPrivateKey = "PRIV";
  s.internalPublicKey = "PUB";
  // The trailing line feed is kept, not trimmed, and appears in the JSON as an escape.
  s.externalPublicKey = "EXT\n";
  const auto a = SignOnSystem(s, test::FixedClocks());
  auto json = EncodeJSON(a);
  ASSERT_TRUE(json.has_value()) << json.error().text();
  // Both stamps are read from the wall clock, with the local offset.
  EXPECT_EQ(
      *json,
      R"({"external_sign_in_url":"https://sso.brenlo.example:8282/login",)"
      R"("internal_private_key":"PRIV","shortcut_sign_in_enabled":true,)"
      R"("send_email":true,"external_public_key":"EXT\n",)"
      R"("name":"Brenlo SSO","type":"external",)"
      R"("sign_up_email_match":".brenlo.example",)"
      R"("internal_public_key":"PUB","updated_at":"2023-11-14T23:13:20.25+01:00",)"
      R"("priority":3,"id":"brenlo",)"
      R"("external_sign_out_url":"https://sso.brenlo.example:8282/logout",)"
      R"("enabled":true,"created_at":"2023-11-14T23:13:20.25+01:00"})");
}

}  // namespace
}  // namespace ravlo::provision
