// The sandbox answers every request of the client as a Ravlo server would.
#include <gtest/gtest.h>

#include "sandbox/client.hpp"
#include "support/process.hpp"

namespace ravlo::test {
namespace {

// Both ids belong to records the sandbox holds when it starts without a seed file; the tests below
// rely on them.
constexpr const char* kStudentId = "5a3e9c27-8b14-4d6f-b2a0-7e1c9d4f6b12";
constexpr const char* kStudentsGroupId = "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c02";

// User name and token must both match, and the name is case-sensitive: "token" with the right
// token is still refused.
TEST(Sandbox, RefusesRequestsWithoutTheToken) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  struct Case {
    const char* name;
    const char* user;
    std::string password;
  } cases[] = {
      {"wrong token", "Token", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
      {"wrong user name", "token", server.token()},
      {"empty token", "Token", ""},
      {"no authentication", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = ClientFor(server, false);
    // A null user leaves the client without credentials, which is not the same as sending an empty
    // token.
    if (c.user) client->set_basic_auth(c.user, c.password.c_str());
    auto r = client->Get("/admin/groups/");
    // The result is false when no response arrived at all, so it has to be checked before status
    // or body is read.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(BodyOf(r), Json({{"error", "unauthorized"}}));
  }
  // The same path with the right credentials succeeds, so the refusals above come from the
  // credentials and not from the path.
  EXPECT_EQ(ClientFor(server)->Get("/admin/groups/")->status, 200);
}

TEST(Sandbox, SearchGivesSummariesAndTheIdTheFullRecord) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  // The term is percent-encoded, %40 being the at sign, and in capitals, while the stored address
  // is in lower case: the search ignores case.
  auto found =
      BodyOf(client->Get("/admin/users?term=STUDENT%40brenlo.example"));
  ASSERT_EQ(found["users"].size(), 1u) << found;
  const Json& summary = found["users"][0];
  EXPECT_EQ(summary["id"], kStudentId);
  EXPECT_FALSE(summary.contains("created_at")) << "a summary, not the record";

  auto full = BodyOf(client->Get(std::string("/admin/users/") + kStudentId));
  EXPECT_EQ(full["email"], "student@brenlo.example");
  std::vector<std::string> keys;
  // Json is an ordered type, so the keys come in the order the server sent them and the first and
  // last can be checked. With plain nlohmann::json they would be sorted by name.
  for (const auto& [k, v] : full.items()) keys.push_back(k);
  EXPECT_EQ(keys.size(), 29u);
  EXPECT_EQ(keys.front(), "img32_url");
  EXPECT_EQ(keys.back(), "created_at");

  auto several = BodyOf(client->Get("/admin/users?term=brenlo.example"));
  // Three of the four demo users match this term, so the search works on part of a value and can
  // return several records.
  EXPECT_EQ(several["users"].size(), 3u);
  auto none = BodyOf(client->Get("/admin/users?term=nobody"));
  // No match is an empty array under "users", not a 404 or a missing key.
  EXPECT_EQ(none, Json({{"users", Json::array()}}));
}

// A caller that decodes such an error as a record finds no id in it. The paths cover an unknown
// user, an unknown authentication system and a route that does not exist.
TEST(Sandbox, UnknownRecordsAreJsonErrorsWithoutId) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  for (const char* path :
       {"/admin/users/no-such-user", "/admin/system/authentication-systems/fe",
        "/admin/nothing-here"}) {
    SCOPED_TRACE(path);
    auto r = client->Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    Json body = BodyOf(r);
    EXPECT_TRUE(body.contains("message")) << r->body;
    EXPECT_FALSE(body.contains("id"));
  }
}

// A per-page above 1000 is cut to 1000, and 100 is used when none is given. Pages count from 1,
// and a page past the end is an empty list with no error.
TEST(Sandbox, UserPagesAreCappedAtAThousand) {
  // The generated users come on top of the demo ones, 1204 in all, so page 2 of a thousand holds
  // 204.
  Sandbox server({.users = 1200});
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  struct Case {
    const char* target;
    std::size_t count;
  } cases[] = {
      {"/admin/users?per-page=1000", 1000},
      {"/admin/users?per-page=5000", 1000},
      {"/admin/users/", 100},
      {"/admin/users?per-page=1000&page=2", 204},  // 1200 + 4 demo users
      {"/admin/users?per-page=1000&page=3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = client->Get(c.target);
    ASSERT_TRUE(r);
    EXPECT_EQ(BodyOf(r)["users"].size(), c.count);
  }
  // A large answer travels compressed when the client offers gzip.
  auto big =
      client->Get("/admin/users?per-page=1000", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->get_header_value("Content-Encoding"), "gzip");
  // The client has already unpacked the body when BodyOf parses it, so compression changes only
  // how the answer travels.
  EXPECT_EQ(BodyOf(big)["users"].size(), 1000u);
}

TEST(Sandbox, CreatesUsersAndRefusesBadOnesWithText) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  auto created =
      client->Post("/admin/users/",
                   R"({"email":"new@brenlo.example","account_enabled":true})",
                   "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);
  Json user = BodyOf(created);
  ASSERT_TRUE(user["id"].is_string());
  // The id is chosen by the server, so it is read from the answer and used to fetch the record
  // again.
  EXPECT_EQ(BodyOf(client->Get("/admin/users/" +
                               user["id"].get<std::string>()))["email"],
            "new@brenlo.example");
  // A created user is found by the search, as the seeded ones are.
  Json found = BodyOf(client->Get("/admin/users?term=new%40brenlo.example"));
  ASSERT_EQ(found["users"].size(), 1u);
  EXPECT_EQ(found["users"][0]["id"], user["id"]);

  struct Case {
    const char* name;
    const char* body;
    int status;
  } cases[] = {
      {"taken e-mail, any case", R"({"email":"NEW@brenlo.example"})", 409},
      {"not JSON", "{", 422},
      {"no e-mail and no login", R"({"account_enabled":true})", 422},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = client->Post("/admin/users/", c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // BodyOf parses without exceptions, and a body that is not JSON gives a discarded value. These
    // refusals are plain text, unlike the JSON errors for unknown records.
    EXPECT_TRUE(BodyOf(r).is_discarded()) << "a text body: " << r->body;
    EXPECT_FALSE(r->body.empty());
  }
}

TEST(Sandbox, MembershipIsIdempotentAndChecksBothIds) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  std::string join =
      std::string("/admin/groups/") + kStudentsGroupId + "/users/" + kStudentId;
  // The second pass repeats the same join and must get the same status and body as the first.
  for (int i = 0; i < 2; ++i) {
    auto r = client->Put(join);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(BodyOf(r),
              Json({{"group_id", kStudentsGroupId}, {"user_id", kStudentId}}));
  }
  Json groups = BodyOf(client->Get("/admin/groups/"))["groups"];
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1]["name"], "Brenlo students");
  // Still 1 after two joins: the membership is stored once, not counted per request.
  EXPECT_EQ(groups[1]["count_users"], 1);

  // The first path has an empty group id, hence the double slash, and the second an unknown user.
  // Both must be refused as unknown records, not matched to some other route.
  for (std::string path :
       {std::string("/admin/groups//users/") + kStudentId,
        std::string("/admin/groups/") + kStudentsGroupId + "/users/nobody"}) {
    SCOPED_TRACE(path);
    auto r = client->Put(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
    EXPECT_TRUE(BodyOf(r).contains("message"));
  }
}

// Either a known id or a known name is enough for a 409. The list is read before and after, to
// show that refused requests add nothing.
TEST(Sandbox, AuthenticationSystemsAreCreatedOncePerIdAndName) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  const std::string list = "/admin/system/authentication-systems/";
  EXPECT_EQ(BodyOf(client->Get(list)),
            Json({{"authentication-systems", Json::array()}}));

  const char* system =
      R"({"name":"Brenlo SSO","id":"brenlo","priority":3,"enabled":true})";
  auto created = client->Post(list, system, "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);
  EXPECT_EQ(BodyOf(created)["priority"], 3);
  // The very same body again, so both id and name clash here; the request after this one clashes
  // by name alone.
  auto again = client->Post(list, system, "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 409);
  EXPECT_TRUE(BodyOf(again).contains("message"));
  // Found by name: a second system of that name under a new id is refused.
  auto twin = client->Post(list, R"({"name":"Brenlo SSO","id":"other"})",
                           "application/json");
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->status, 409);

  Json all = BodyOf(client->Get(list))["authentication-systems"];
  // Three creations were sent and one was accepted.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["name"], "Brenlo SSO");
  EXPECT_EQ(BodyOf(client->Get(list + "brenlo"))["id"], "brenlo");
}

// Seeded records are taken as they stand, even an empty user id and two groups of the same name,
// which lets a test set up awkward data.
TEST(Sandbox, SeedFileReplacesTheDemoRecords) {
  TempDir dir;
  std::string seed = dir.write("seed.json", R"({
    "users": [{"id": "", "email": "empty-id@brenlo.example"}],
    "groups": [{"name": "Brenlo students", "id": "g1"},
               {"name": "Brenlo students", "id": "g2"}],
    "authentication-systems": [{"name": "Brenlo SSO", "id": "x"}]})");
  Sandbox server({.seed_file = seed});
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  Json users = BodyOf(client->Get("/admin/users?term=brenlo"))["users"];
  // The demo users would match this term too, so a single hit shows that the seed replaces them
  // and is not added to them.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]["id"], "");
  EXPECT_EQ(BodyOf(client->Get("/admin/groups/"))["groups"].size(), 2u);
  EXPECT_EQ(
      BodyOf(client->Get("/admin/system/authentication-systems/x"))["name"],
      "Brenlo SSO");
}

// However long the run, the log keeps its latest entries and the counts
// stay whole.
TEST(Sandbox, TheRequestLogIsBoundedAndTheCountsAreNot) {
  // With room for three entries, five requests push out terms 0 and 1, leaving 2 to 4 with the
  // oldest first. The request count still says 5.
  Sandbox server({.log_entries = 3});
  ASSERT_TRUE(server.running());
  auto client = ClientFor(server);
  client->set_keep_alive(true);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(client->Get("/admin/users?term=" + std::to_string(i)));
  }
  SandboxStats s = server.stats();
  // ok is checked first, because the other fields mean something only when the statistics could be
  // read.
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.requests, 5u);
  EXPECT_EQ(s.log_dropped, 2u);
  ASSERT_EQ(s.log.size(), 3u);
  EXPECT_EQ(s.log.front().target, "/admin/users?term=2");
  EXPECT_EQ(s.log.back().target, "/admin/users?term=4");
}

TEST(Sandbox, CountsConnectionsAndKeepsTheTokenOutOfItsLog) {
  Sandbox server({.token_in_file = true, .log = true});
  ASSERT_TRUE(server.running());
  {
    // The inner block destroys this client, so its connection is closed before the next client
    // opens the second one.
    auto client = ClientFor(server);
    client->set_keep_alive(true);  // one connection for three requests
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->Get("/admin/groups/"));
  }
  ASSERT_TRUE(ClientFor(server)->Get("/admin/users?term=x"));
  SandboxStats first = server.stats();
  ASSERT_TRUE(first.ok);
  // Three requests share one connection and the fourth opens its own: two connections, two
  // handshakes, four requests.
  EXPECT_EQ(first.connections, 2u);
  EXPECT_EQ(first.tls_handshakes, 2u);
  EXPECT_EQ(first.requests, 4u);
  ASSERT_EQ(first.log.size(), 4u);
  EXPECT_EQ(first.log[3].target, "/admin/users?term=x");
  EXPECT_EQ(first.log[3].status, 200);
  // Read twice in a row, because a reading that counted itself would show up as a difference
  // between the two.
  SandboxStats second = server.stats();
  EXPECT_EQ(second.connections, first.connections) << "reading counts nothing";
  EXPECT_EQ(second.requests, first.requests);

  // Stop returns what the sandbox logged, including the closing line with the totals, so the text
  // can be searched for the token only after this call.
  std::string err = server.Stop();
  EXPECT_NE(err.find("GET /admin/groups/ -> 200"), std::string::npos) << err;
  EXPECT_NE(err.find("stopped: connections=2 tls_handshakes=2"),
            std::string::npos)
      << err;
  // The token was sent with each request, so a log that copied request headers would fail here.
  EXPECT_EQ(err.find(server.token()), std::string::npos);
  EXPECT_EQ(err.find("Authorization"), std::string::npos);
}

// curl sends the target as written, so this also shows that "+" in a query
// is a space, as the client library writes it.
TEST(Sandbox, AnswersTheCurlTool) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  TempDir dir;
  // The credentials go in a config file, never on curl's command line.
  std::string config = dir.write(
      "curl.conf", "user = \"Token:" + server.token() + "\"\n" + "cacert = \"" +
                       SharedPki().file("ca.pem") + "\"\n");
  // The child gets only PATH from this call, so settings in the tester's own environment, such as
  // a proxy, cannot change the result.
  ProgramResult r = RunProgram(
      {.path = "/usr/bin/curl",
       .args = {"--config", config, "--silent", "--show-error", "--compressed",
                "--write-out", "\n%{http_code} %{http_version}",
                server.url() + "/admin/users?term=sam+student"},
       .env = {{"PATH", "/usr/bin:/bin"}}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The term matches the seeded student by words with a space between them, not by the e-mail
  // address used in the other searches.
  EXPECT_NE(r.out.find(kStudentId), std::string::npos) << r.out;
  // curl writes the status and HTTP version after the body, so the end of the output shows a 200
  // over HTTP/1.1.
  EXPECT_TRUE(r.out.ends_with("\n200 1.1")) << r.out;
}

}  // namespace
}  // namespace ravlo::test
