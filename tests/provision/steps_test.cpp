// The steps run in-process on a recording transport: what they print and
// which requests they send.
#include "provision/steps.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/fake_transport.hpp"

namespace ravlo::provision {
namespace {

// Standard output of the steps, collected in memory; the client's printed
// text goes to the same stream, as it does in a program.
struct Captured {
  Captured()
      : out(open_memstream(&buf, &len)),
        console(out, stderr, stdin),
        c("T", "https://ravlo.test",
          [this](std::string_view s) { console.print(s); }),
        fake(c.fake) {}
  ~Captured() {
    std::fclose(out);
    std::free(buf);
  }
  std::string text() {
    std::fflush(out);
    return std::string(buf, len);
  }

  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out;
  Console console;
  test::FakeClient c;
  test::FakeTransport* fake;
};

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
    Captured cap;
    cap.fake->answer(200, std::string(R"({"groups":)") + k.groups + "}");
    cap.fake->answer(200, "{}");
    User u;
    u.ID = "u1";
    Enrol(*cap.c, u, cap.console);
    EXPECT_EQ(cap.text(), k.printed);
    ASSERT_EQ(cap.fake->sent.size(), k.joinURL ? 2u : 1u);
    if (k.joinURL) {
      EXPECT_EQ(cap.fake->sent[1].method, "PUT");
      EXPECT_EQ(cap.fake->sent[1].url, k.joinURL);
    }
  }
}

TEST(Enrol, SkipsTheJoinWhenTheGroupsCannotBeListed) {
  Captured cap;
  cap.fake->answers.push_back(
      Fail("GET https://ravlo.test/admin/groups/: boom"));
  User u;
  u.ID = "u1";
  Enrol(*cap.c, u, cap.console);
  EXPECT_EQ(cap.text(),
            "Invalid email\nGET https://ravlo.test/admin/groups/: boom\n");
  EXPECT_EQ(cap.fake->sent.size(), 1u);
}

TEST(Enrol, ReportsAFailedJoin) {
  Captured cap;
  cap.fake->answer(200, R"({"groups":[{"name":"Brenlo students","id":"g"}]})");
  cap.fake->answers.push_back(Fail("PUT https://ravlo.test/x: reset"));
  User u;
  u.ID = "u1";
  Enrol(*cap.c, u, cap.console);
  EXPECT_EQ(cap.text(),
            "Invalid email\n0 : g\nPUT https://ravlo.test/x: reset\n");
}

TEST(SignOnSystem, IsBuiltFromTheSettings) {
  Settings s;
  s.ssoURL = "https://sso.brenlo.example:8282";
  s.orgDomain = ".brenlo.example";
  s.internalPrivateKey = "PRIV";
  s.internalPublicKey = "PUB";
  s.externalPublicKey = "EXT\n";
  const auto a = SignOnSystem(s);
  EXPECT_EQ(a.ExternalSignInURL, "https://sso.brenlo.example:8282/login");
  EXPECT_EQ(a.ExternalSignOutURL, "https://sso.brenlo.example:8282/logout");
  EXPECT_FALSE(a.CreatedAt.isZero());
  EXPECT_LE(a.CreatedAt.unixSeconds(), a.UpdatedAt.unixSeconds());
  auto json = EncodeJSON(a);
  ASSERT_TRUE(json.has_value()) << json.error().text();
  const std::string j = *json;
  const std::string stamps = j.substr(j.find(R"(,"updated_at")"));
  EXPECT_EQ(
      j.substr(0, j.find(R"(,"updated_at")")),
      R"({"external_sign_in_url":"https://sso.brenlo.example:8282/login",)"
      R"("internal_private_key":"PRIV","shortcut_sign_in_enabled":true,)"
      R"("send_email":true,"external_public_key":"EXT\n",)"
      R"("name":"Brenlo SSO","type":"external",)"
      R"("sign_up_email_match":".brenlo.example",)"
      R"("internal_public_key":"PUB")");
  EXPECT_NE(
      stamps.find(
          R"("priority":3,"id":"brenlo",)"
          R"("external_sign_out_url":"https://sso.brenlo.example:8282/logout",)"
          R"("enabled":true,"created_at":")"),
      std::string::npos);
}

}  // namespace
}  // namespace ravlo::provision
