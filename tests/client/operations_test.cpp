// The operations' own rules: which requests they send, which statuses they
// test, what they return and print, and how each failure is classed.
#include <gtest/gtest.h>

#include "support/fake_transport.hpp"

namespace ravlo {
namespace {

using test::FakeClient;

// The text, kind and status of a failure, checked together.
void expectError(const Error& e, std::string_view text, ErrorKind kind,
                 int status) {
  // These checks do not stop the test, so one run reports every part that differs. Failures are
  // reported at these lines, so callers in a loop need a SCOPED_TRACE to tell the cases apart.
  EXPECT_EQ(e.text(), text);
  EXPECT_EQ(e.kind(), kind);
  EXPECT_EQ(e.status(), status);
}

// Trailing white space is refused, not trimmed. Status 0 in the error means that no answer was
// involved.
TEST(AddUser, RefusesABadAddressWithoutSending) {
  for (const char* email : {"", "ada@example.org ", "ada@example.org\n"}) {
    SCOPED_TRACE(email);
    FakeClient c;
    User u;
    u.Email = email;
    EXPECT_FALSE(IsEmailValid(email));
    auto got = c->AddUser(u);
    ASSERT_FALSE(got.has_value());
    expectError(got.error(), "Invalid email", ErrorKind::kInvalid, 0);
    EXPECT_TRUE(c.fake->sent.empty());
  }
}

// A 201 carrying a readable user is still a failure, and its body becomes the error text word for
// word. A caller that wants to accept other statuses must change the operation, not the decoding.
TEST(AddUser, OnlyA200IsSuccessAndOtherwiseTheBodyIsTheError) {
  FakeClient c;
  User u;
  u.Email = "ada@example.org";
  c.fake->answer(201, R"({"id":"u1"})", "201 Created");
  auto refused = c->AddUser(u);
  ASSERT_FALSE(refused.has_value());
  expectError(refused.error(), R"({"id":"u1"})", ErrorKind::kBody, 201);

  c.fake->answer(200, R"({"id":"u1","email":"ada@example.org"})");
  auto made = c->AddUser(u);
  ASSERT_TRUE(made.has_value()) << made.error().text();
  EXPECT_EQ(made->ID, "u1");
  EXPECT_EQ(c.fake->sent.at(1).url(), "https://ravlo.test/admin/users/");
  // Times that were never set are still sent, as the first instant of year 1, whereas empty fields
  // such as the ID are left out. The comparison also fixes the order of the keys.
  EXPECT_EQ(*c.fake->sent.at(1).body,
            R"({"email":"ada@example.org",)"
            R"("updated_at":"0001-01-01T00:00:00Z",)"
            R"("created_at":"0001-01-01T00:00:00Z"})");

  // Seventy thousand million seconds are about 2218 years, so this lies some 250 years before year
  // 0, which a four-digit year cannot express. The encoding fails before anything is sent, so the
  // request count stays at two.
  u.CreatedAt = Timestamp::FromUnix(-70'000'000'000, 0);
  auto unencodable = c->AddUser(u);
  ASSERT_FALSE(unencodable.has_value());
  EXPECT_EQ(unencodable.error().kind(), ErrorKind::kInvalid);
  EXPECT_EQ(c.fake->sent.size(), 2u);
}

// The search result only supplies the identifier; the record returned is the one from the second
// request, as the login "full" shows. That second answer is a 404 and is decoded all the same,
// because its status is not tested.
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
  EXPECT_EQ(c.fake->sent[0].url(),
            "https://ravlo.test/admin/users?term=ada+lovelace%40x");
  // A server-chosen identifier cannot move the request to another endpoint.
  EXPECT_EQ(c.fake->sent[1].url(), "https://ravlo.test/admin/users/u%2F1");
}

TEST(FindUser, FailsWithoutASecondRequest) {
  // A search answer without a user list counts as an empty one, so an error message in JSON ends
  // as "User not found", with the status added when it is not 200. A body that is no JSON fails in
  // the decoder instead.
  struct Case {
    int status;
    const char* statusText;
    const char* body;
    const char* error;  // nullptr: any decoder or escaping text
    ErrorKind kind;
  } cases[] = {
      {200, "200 OK", R"({"users":[]})", "User not found",
       ErrorKind::kNotFound},
      {200, "200 OK", R"({"message":"no such thing"})", "User not found",
       ErrorKind::kNotFound},
      {401, "401 Unauthorized", R"({"message":"bad token"})",
       "User not found (the search was answered 401 Unauthorized)",
       ErrorKind::kNotFound},
      {502, "502 Bad Gateway", "<html>502 Bad Gateway</html>", nullptr,
       ErrorKind::kDecode},
      {200, "200 OK", R"({"users":[{"id":".."}]})", nullptr,
       ErrorKind::kInvalid},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    FakeClient c;
    c.fake->answer(k.status, k.body, k.statusText);
    auto got = c->FindUser("a@b.c");
    ASSERT_FALSE(got.has_value());
    if (k.error) {
      EXPECT_EQ(got.error().text(), k.error);
    }
    EXPECT_EQ(got.error().kind(), k.kind);
    // For the identifier ".." the search itself succeeded with 200, but the failure arises while
    // building the second request, before it is sent, so it carries status 0. The other failures
    // keep the status of the search.
    EXPECT_EQ(got.error().status(),
              k.kind == ErrorKind::kInvalid ? 0 : k.status);
    EXPECT_EQ(c.fake->sent.size(), 1u);
  }
}

// A 401 comes back as a value with no users, not as an error. A caller must look at the status to
// tell a refused search from one without hits.
TEST(SearchUsers, IsTheSearchAloneWithItsStatus) {
  FakeClient c;
  c.fake->answer(401, R"({"message":"bad token"})", "401 Unauthorized");
  auto refused = c->SearchUsers("ada@x");
  ASSERT_TRUE(refused.has_value()) << refused.error().text();
  EXPECT_TRUE(refused->users.empty());
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->statusText, "401 Unauthorized");

  c.fake->answer(200, R"({"users":[{"id":"u1"},{"id":"u2"}]})");
  auto found = c->SearchUsers("ada@x");
  ASSERT_TRUE(found.has_value()) << found.error().text();
  ASSERT_EQ(found->users.size(), 2u);
  EXPECT_EQ(found->users[1].ID, "u2");
  ASSERT_EQ(c.fake->sent.size(), 2u);
  EXPECT_EQ(c.fake->sent[1].url(),
            "https://ravlo.test/admin/users?term=ada%40x");
}

// A search answer of `n` users, "u0".."u<n-1>", the `wideAt`th carrying a
// number beyond the double range in a key no record has (the answer is then
// read a second time), and the `badAt`th an unreadable timestamp.
std::string searchAnswer(int n, int wideAt = -1, int badAt = -1) {
  // The defaults of -1 match no index, so a plain call gives a clean list. Each user takes about
  // 95 bytes: 40 users make some 4 KB and 3000 some 280 KB, which is what separates small answers
  // from large ones.
  std::string body = R"({"users":[)";
  for (int i = 0; i < n; ++i) {
    if (i > 0) body += ',';
    body += R"({"id":"u)" + std::to_string(i) + R"(","email":"user)" +
            std::to_string(i % 7) + R"(@example.org")";
    if (i == wideAt) body += R"(,"score":1e999)";
    if (i == badAt) body += R"(,"created_at":"yesterday")";
    body += R"(,"firstname":"A name long enough to need a few lines"})";
  }
  return body + "]}";
}

TEST(SearchUsers, KeepsOnlyTheHitsTheTestAcceptsAsTheWholeSearchWould) {
  // Small answers are parsed whole, large ones an element at a time; one
  // that must be read twice still offers each hit once.
  struct Case {
    const char* name;
    int users;
    int wideAt;
  };
  for (const Case& k : {Case{"small", 40, -1}, Case{"large", 3000, -1},
                        Case{"read twice", 3000, 2000}}) {
    SCOPED_TRACE(k.name);
    FakeClient c;
    const std::string body = searchAnswer(k.users, k.wideAt);
    // One body is queued twice, for the whole search and the filtering one. The differing statuses
    // prove that the second result reports its own answer, and that a 404 does not stop the hits
    // from being read.
    c.fake->answer(200, body);
    c.fake->answer(404, body, "404 Not Found");
    auto whole = c->SearchUsers("user3@example.org");
    ASSERT_TRUE(whole.has_value()) << whole.error().text();
    ASSERT_EQ(whole->users.size(), static_cast<std::size_t>(k.users));
    std::vector<std::string> offered;
    // The test given to the search sees every hit, including those it rejects, so recording the
    // IDs here checks both the order and that none is offered twice.
    auto kept = c->SearchUsers("user3@example.org", [&](const User& u) {
      offered.push_back(u.ID);
      return u.Email == "user3@example.org";
    });
    ASSERT_TRUE(kept.has_value()) << kept.error().text();
    EXPECT_EQ(kept->status, 404);
    EXPECT_EQ(kept->statusText, "404 Not Found");
    std::vector<std::string> want;
    // Stops here if the lengths differ, since the loop below indexes both lists together.
    ASSERT_EQ(offered.size(), whole->users.size());
    for (std::size_t i = 0; i < whole->users.size(); ++i) {
      EXPECT_EQ(offered[i], whole->users[i].ID);
      if (whole->users[i].Email == "user3@example.org") {
        want.push_back(whole->users[i].ID);
      }
    }
    std::vector<std::string> got;
    for (const User& u : kept->users) {
      got.push_back(u.ID);
      // A kept record must be complete, not just hold the fields that the test looked at.
      EXPECT_EQ(u.Firstname, "A name long enough to need a few lines");
    }
    EXPECT_EQ(got, want);
    ASSERT_EQ(c.fake->sent.size(), 2u);
    EXPECT_EQ(c.fake->sent[1].url(),
              "https://ravlo.test/admin/users?term=user3%40example.org");
  }
}

TEST(SearchUsers, AFailureMidListFailsTheKeepingSearchAsTheWholeOne) {
  for (int users : {40, 3000}) {
    SCOPED_TRACE(users);
    // The first body has a bad timestamp in the middle, at u20 for 40 users. The second is not
    // valid JSON: position 200 falls inside a key of the third user, and a raw control character
    // is not allowed in a string.
    for (const std::string& body :
         {searchAnswer(users, -1, users / 2),
          searchAnswer(users).insert(std::size_t{200}, "\x01")}) {
      FakeClient c;
      c.fake->answer(401, body, "401 Unauthorized");
      c.fake->answer(401, body, "401 Unauthorized");
      auto whole = c->SearchUsers("x");
      ASSERT_FALSE(whole.has_value());
      // Hits read before the failure may already have been offered, though the search then returns
      // no list. A test with side effects has to allow for that; the only promise checked is that
      // not all users were offered.
      int offered = 0;
      auto kept = c->SearchUsers("x", [&](const User&) {
        ++offered;
        return true;
      });
      ASSERT_FALSE(kept.has_value());
      expectError(kept.error(), whole.error().text(), ErrorKind::kDecode, 401);
      EXPECT_LT(offered, users);
    }
  }
}

// An empty identifier would turn the path into that of the list, and "." or ".." would be resolved
// away as path segments. They are refused before sending, so the request count stays at one.
TEST(UserByID, FetchesTheOwnPathAndRefusesWhatIsNoSegment) {
  FakeClient c;
  c.fake->answer(200, R"({"id":"u 1","email":"ada@x"})");
  auto got = c->UserByID("u 1");
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->Email, "ada@x");
  EXPECT_EQ(c.fake->sent.at(0).url(), "https://ravlo.test/admin/users/u%201");

  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    auto refused = c->UserByID(id);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::kInvalid);
  }
  EXPECT_EQ(c->UserByID("").error().text(), "User ID is empty");
  EXPECT_EQ(c.fake->sent.size(), 1u);
}

// The return value is just a list, so a failed request looks like an empty one, and the printed
// line is the only sign of the difference.
TEST(FindUsers, AsksForOnePageAndPrintsFailures) {
  FakeClient c;
  c.fake->answer(200, R"({"users":[{"id":"a"},{"id":"b"}]})");
  EXPECT_EQ(c->FindUsers().size(), 2u);
  EXPECT_EQ(c.fake->sent.at(0).url(),
            "https://ravlo.test/admin/users?per-page=1000");
  EXPECT_EQ(c.printed, "");

  c.fake->answers.push_back(Fail("GET x: refused"));
  EXPECT_TRUE(c->FindUsers().empty());
  EXPECT_EQ(c.printed, "GET x: refused\n");

  // What was decoded before the failure is kept, whatever the status; the
  // failure is the decoder's text on a line of its own.
  c.printed.clear();
  // The number 7 is no valid ID. Its record stays in the list with an empty ID, which is why two
  // users are expected and not one.
  const std::string body = R"({"users":[{"id":"a"},{"id":7}]})";
  Users decoded;
  // The same body is decoded directly to obtain the expected message, so the test does not depend
  // on the decoder's wording.
  auto decodeError = DecodeJSON(body, decoded);
  ASSERT_FALSE(decodeError.has_value());
  c.fake->answer(500, body);
  auto partial = c->FindUsers();
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[0].ID, "a");
  EXPECT_EQ(partial[1].ID, "");
  EXPECT_EQ(c.printed, decodeError.error().text() + "\n");
}

// Whatever the answer, the count is the length FindUsers returns and the
// same lines are printed; small pages and large ones, which are read an
// element at a time, alike.
TEST(CountUsers, CountsAndPrintsWhatFindUsersWould) {
  std::string large;
  for (int i = 0; i < 800; ++i) {  // some 90 KB
    large += std::string(i ? "," : "") + R"({"id":")" + std::to_string(i) +
             R"(","login":"user","email":"user@x.example",)" +
             R"("created_at":"2024-06-01T00:00:00Z","url":{"a":[1]}})";
  }
  // The bodies cover a good list, bad elements, a list that is an object or is replaced by a later
  // null, and documents that are no object. The last group puts the fault after 800 good elements,
  // when reading by element is well under way.
  const std::string kBodies[] = {
      R"({"users":[{"id":"a"},{"id":"b"}]})",
      R"({"users":[{"id":"a"},{"id":7},"x",null]})",
      R"({"users":[{"id":"a"},{"created_at":"x"},{"id":"c"}]})",
      R"({"users":{"id":"a"}})",
      R"({"users":[{"id":"a"}],"users":null})",
      "null",
      "[]",
      "not json",
      R"({"users":[)" + large + "]}",
      R"({"users":[)" + large + R"(,{"created_at":"x"},{"id":"z"}]})",
      R"({"users":[)" + large + R"(,{"id":7}]})",
      R"({"users":[)" + large + R"(,{"id":}]})",
      R"({"users":[)" + large + R"(,{"url":1e400}]})",
  };
  FakeClient c;
  for (const std::string& body : kBodies) {
    SCOPED_TRACE(body.substr(0, 60));
    c.printed.clear();
    // FindUsers supplies the expected values, so no counts are written down. The answer is queued
    // again below because each request uses one up.
    c.fake->answer(200, body);
    const std::size_t found = c->FindUsers().size();
    const std::string printed = c.printed;
    c.printed.clear();
    c.fake->answer(200, body);
    EXPECT_EQ(c->CountUsers(), found);
    EXPECT_EQ(c.printed, printed);
  }
  c.printed.clear();
  c.fake->answers.push_back(Fail("GET x: refused"));
  // A failed request counts as 0, the same as an empty list, so here too only the printed line
  // tells them apart.
  EXPECT_EQ(c->CountUsers(), 0u);
  EXPECT_EQ(c.printed, "GET x: refused\n");
  EXPECT_EQ(c.fake->sent.back().url(),
            "https://ravlo.test/admin/users?per-page=1000");
}

// Asks for the same page as FindUsers, but hands failures back to the caller. A partly decoded
// list is therefore not available here.
TEST(ListUsers, ReturnsTheFailureAndPrintsNothing) {
  FakeClient c;
  c.fake->answer(200, R"({"users":[{"id":"a"},{"id":"b"}]})");
  auto got = c->ListUsers();
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->size(), 2u);
  EXPECT_EQ(c.fake->sent.at(0).url(),
            "https://ravlo.test/admin/users?per-page=1000");

  c.fake->answer(500, "oops", "500 Internal Server Error");
  auto bad = c->ListUsers();
  ASSERT_FALSE(bad.has_value());
  // The 500 as such is not what fails: "oops" is no JSON, so the kind is a decoding error, and the
  // status is kept beside it.
  EXPECT_EQ(bad.error().kind(), ErrorKind::kDecode);
  EXPECT_EQ(bad.error().status(), 500);

  c.fake->answers.push_back(Fail("GET x: refused"));
  auto failed = c->ListUsers();
  ASSERT_FALSE(failed.has_value());
  expectError(failed.error(), "GET x: refused", ErrorKind::kTransport, 0);
  EXPECT_EQ(c.printed, "");
}

// Success means only that an answer arrived, even a 404. The body is printed after a fixed prefix
// and without a line break, unlike the messages of FindUsers.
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
  EXPECT_EQ(r.url(), "https://ravlo.test/admin/groups/g%201/users/u1");
  EXPECT_FALSE(r.body.has_value());
  EXPECT_EQ(c.printed, R"(resp.Body {"message":"nope"})");
}

// Sends the same request as AddToGroup, but returns the status and body that AddToGroup only
// prints. A 404 is a value here as well, so the caller must test the status.
TEST(JoinGroup, ReturnsTheAnswerAndPrintsNothing) {
  FakeClient c;
  c.fake->answer(404, R"({"message":"nope"})", "404 Not Found");
  auto got = c->JoinGroup("g 1", "u1");
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->status, 404);
  EXPECT_EQ(got->statusText, "404 Not Found");
  EXPECT_EQ(got->body, R"({"message":"nope"})");
  EXPECT_EQ(c.fake->sent.at(0).method, "PUT");
  EXPECT_EQ(c.fake->sent.at(0).url(),
            "https://ravlo.test/admin/groups/g%201/users/u1");
  EXPECT_FALSE(c.fake->sent.at(0).body.has_value());
  EXPECT_EQ(c.printed, "");
}

TEST(JoinGroup, SendsNothingForAnIdentifierThatIsNoSegment) {
  // The user is checked before the group: with both empty, the error is about the user. Changing
  // that order would change the message of the first case.
  struct Case {
    const char* group;
    const char* user;
    const char* error;  // nullptr: the escaping's text
  } cases[] = {
      {"", "", "User ID is empty"},
      {"g1", "", "User ID is empty"},
      {"", "u1", "Group ID is empty"},
      {"..", "u1", nullptr},
      {"g1", ".", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.group) + "/" + k.user);
    FakeClient c;
    User u;
    u.ID = k.user;
    Group g;
    g.ID = k.group;
    // Both operations get the same identifiers, one directly and one through the records, and must
    // fail with equal errors.
    auto joined = c->JoinGroup(k.group, k.user);
    auto added = c->AddToGroup(u, g);
    ASSERT_FALSE(joined.has_value());
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(joined.error(), added.error());
    EXPECT_EQ(added.error().kind(), ErrorKind::kInvalid);
    if (k.error) {
      EXPECT_EQ(added.error().text(), k.error);
    }
    EXPECT_TRUE(c.fake->sent.empty());
    EXPECT_EQ(c.printed, "");
  }
}

TEST(AddAuthenticationSystem, OnlyA200IsSuccessAndTheStatusTextIsTheError) {
  FakeClient c;
  c.fake->answer(201, "{}", "201 Created");
  auto got = c->AddAuthenticationSystem({});
  ASSERT_FALSE(got.has_value());
  expectError(got.error(), "201 Created", ErrorKind::kStatus, 201);
  // The body is not kept for this request, which is why the error text can only be the status
  // line.
  EXPECT_TRUE(c.fake->sent.at(0).discardBody);
  EXPECT_EQ(c.fake->sent.at(0).url(),
            "https://ravlo.test/admin/system/authentication-systems/");
}

TEST(AuthenticationSystemByName, FirstExactMatchWins) {
  // The first two names differ from the wanted one only by case and by a trailing space, so they
  // show that nothing is folded or trimmed. Of the two exact matches, c comes before d and wins.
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

  // An empty list and a list without a match give the same error. It carries status 200 because
  // the request itself was answered.
  for (const char* body : {R"({"authentication-systems":[]})", list}) {
    c.fake->answer(200, body);
    auto none = c->AuthenticationSystemByName("BRENLO SSO");
    ASSERT_FALSE(none.has_value());
    expectError(none.error(), "Authentication sysytem not found",
                ErrorKind::kNotFound, 200);
  }
}

// A JSON error message decodes into a record with nothing filled in, and that counts as success.
// An empty ID is the caller's only hint; only a body that is no JSON gives an error.
TEST(AuthenticationSystemByID, DecodesWhateverTheStatus) {
  FakeClient c;
  c.fake->answer(404, R"({"message":"not found"})", "404 Not Found");
  auto got = c->AuthenticationSystemByID("fe");
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(got->ID, "");
  EXPECT_EQ(c.fake->sent.at(0).url(),
            "https://ravlo.test/admin/system/authentication-systems/fe");

  c.fake->answer(404, "<html>Not Found</html>", "404 Not Found");
  auto bad = c->AuthenticationSystemByID("fe");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::kDecode);
  EXPECT_EQ(bad.error().status(), 404);
}

}  // namespace
}  // namespace ravlo
