// What a client made by NewRavlo puts on the wire, read raw by a TLS peer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ravlo/ravlo.hpp"
#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

// Each test points a client at the url() of a raw TLS peer, which answers with canned text, and
// then reads requests() back. The assertions are therefore on the bytes that were sent, not on the
// client's own view of a request.
class ClientWireTest : public TransportTest {};

TEST_F(ClientWireTest, BasicAuthenticationSpellsTheTokenAsThePassword) {
  struct Case {
    const char* token;
    // Each expected header has a line break at both ends, so only a complete header line matches;
    // a longer value with the same beginning would fail.
    const char* header;
  } cases[] = {
      {"", "\r\nAuthorization: Basic VG9rZW46\r\n"},
      {"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP",
       "\r\nAuthorization: Basic "
       "VG9rZW46SkJTV1kzRFBFSFBLM1BYUEpCU1dZM0RQRUhQSzNQWFA=\r\n"},
  };
  // The two expected values share their first eight characters and differ only in what the token
  // adds. An empty token still sends the header.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    // The length must equal the body's byte count: {"groups":[]} is 13 bytes.
    RawTlsPeer peer(std::string(
        "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n{\"groups\":[]}"));
    auto r = NewRavlo({.Token = c.token, .RavloURL = peer.url()});
    auto groups = r->FindGroups();
    ASSERT_TRUE(groups.has_value()) << groups.error().text();
    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string sent = peer.requests()[0];
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // and not a search of the whole request.
    EXPECT_EQ(sent.rfind("GET /admin/groups/ HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find(c.header), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nAccept: application/json\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("Content-Type"), std::string::npos);
  }
}

// Cuts at the first line break. If there is none, find gives npos and the whole text comes back,
// so a malformed request shows up in full in the failed comparison.
std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

// Reserved and non-ASCII bytes of an identifier or a search term go out as
// upper-case escapes, whichever way the URL was built: the first request of
// a client parses the whole URL, later ones at its origin reuse the parsed
// origin, and a redirect's hop is resolved from its Location.
TEST_F(ClientWireTest, EscapesAreUpperCaseOnEveryWayAUrlIsBuilt) {
  // The escape \xA9 ends at the question mark because that is no hex digit. A character from 0 to
  // 9 or a to f placed right after it would be read into the escape.
  const std::string id = "a/b \xC3\xA9?#%";
  // In a path the space becomes %20 and the slash %2F, so the identifier stays one segment. In the
  // query of the search cases below the same space becomes a plus sign.
  const std::string segment = "a%2Fb%20%C3%A9%3F%23%25";
  struct Case {
    const char* op;
    // The result is thrown away, since many of these operations get an answer that does not fit
    // them; only the request counts here.
    std::function<void(const Ravlo&)> call;
    std::string line;
  };
  User u;
  u.ID = id;
  Group g;
  g.ID = id;
  const std::vector<Case> cases = {
      {"UserByID", [&](const Ravlo& r) { (void)r.UserByID(id); },
       "GET /admin/users/" + segment},
      {"FindUser", [&](const Ravlo& r) { (void)r.FindUser(id); },
       "GET /admin/users?term=a%2Fb+%C3%A9%3F%23%25"},
      {"SearchUsers", [&](const Ravlo& r) { (void)r.SearchUsers(id); },
       "GET /admin/users?term=a%2Fb+%C3%A9%3F%23%25"},
      {"JoinGroup", [&](const Ravlo& r) { (void)r.JoinGroup(id, id); },
       "PUT /admin/groups/" + segment + "/users/" + segment},
      {"AddToGroup", [&](const Ravlo& r) { (void)r.AddToGroup(u, g); },
       "PUT /admin/groups/" + segment + "/users/" + segment},
      {"AuthenticationSystemByID",
       [&](const Ravlo& r) { (void)r.AuthenticationSystemByID(id); },
       "GET /admin/system/authentication-systems/" + segment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // With an empty user list FindUser stops after its search, so each call sends exactly one
    // request and the count of two below holds for every case.
    RawTlsPeer peer(Answer("HTTP/1.1 200 OK", R"({"users":[]})"));
    // AddToGroup prints the answer it gets, so the printer is replaced by one that does nothing.
    auto r = NewRavlo({.Token = "T", .RavloURL = peer.url()},
                      Options{.print = [](std::string_view) {}});
    // The client is new in each case, which makes this its first request; the second call must
    // produce the same line from the origin it has kept.
    c.call(*r);
    c.call(*r);
    const std::vector<std::string> seen = peer.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(RequestLine(seen[0]), c.line + " HTTP/1.1") << "parsed whole";
    EXPECT_EQ(RequestLine(seen[1]), c.line + " HTTP/1.1") << "at the origin";
  }
  // A redirect to another origin, and one within the client's own.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  // This peer is declared before the one that redirects to it, because that one's handler holds a
  // reference to it and must not outlive it.
  RawTlsPeer there(ok);
  const std::string path = "/admin/users/" + segment;
  RawTlsPeer here([&](const std::string& request) -> Reply {
    // The final path is tested first, or the hop that stays at home would be redirected again. The
    // prefix has no trailing space, so it also matches the path with a query after it.
    if (request.starts_with("GET " + path)) return Reply(ok);
    // "away" gets an absolute URL at the other peer; anything else, here "home", gets a bare path
    // that the client must resolve against its own origin.
    const std::string to = request.starts_with("GET /admin/users/away ")
                               ? there.url(path)
                               : path + "?q=%C3%A9";
    return Reply("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + to +
                 "\r\nContent-Length: 0\r\n\r\n");
  });
  auto r = NewRavlo({.Token = "T", .RavloURL = here.url()});
  ASSERT_TRUE(r->UserByID("away").has_value());
  ASSERT_TRUE(r->UserByID("home").has_value());
  ASSERT_EQ(there.requests().size(), 1u);
  EXPECT_EQ(RequestLine(there.requests()[0]), "GET " + path + " HTTP/1.1");
  // The three are the request for "away", the request for "home" and its hop. The escapes in the
  // hop's query must arrive as they stood in the Location, not escaped a second time.
  ASSERT_EQ(here.requests().size(), 3u);
  EXPECT_EQ(RequestLine(here.requests()[2]),
            "GET " + path + "?q=%C3%A9 HTTP/1.1");
}

std::string Redirect(int status, const std::string& to) {
  return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + to +
         "\r\nContent-Length: 0\r\n\r\n";
}

// A join answered 301, 302 or 307 to another origin is that answer, with
// where it pointed, and nothing more is sent; AddToGroup follows as any
// request does (a 302 as a GET), and prints what the stranger said.
TEST_F(ClientWireTest, JoinGroupFollowsNoRedirectAndAddToGroupFollowsAsBefore) {
  // Both peers are new for each status, so the request counts start from zero every time.
  for (int status : {301, 302, 307}) {
    SCOPED_TRACE(status);
    RawTlsPeer there(
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nstranger!"));
    const std::string to = there.url("/admin/groups/g/users/u");
    RawTlsPeer here(Redirect(status, to));
    std::string printed;
    auto r =
        NewRavlo({.Token = "T", .RavloURL = here.url()},
                 Options{.print = [&](std::string_view s) { printed += s; },
                         .sameOriginRedirects = true});
    auto joined = r->JoinGroup("g", "u");
    ASSERT_TRUE(joined.has_value()) << joined.error().text();
    EXPECT_EQ(joined->status, status);
    EXPECT_EQ(joined->location, to);
    EXPECT_EQ(here.requests().size(), 1u);
    EXPECT_TRUE(there.requests().empty());

    User u;
    u.ID = "u";
    Group g;
    g.ID = "g";
    // This runs after the checks on the join, which need the other peer untouched. The exact text
    // that follows also shows that the join printed nothing.
    ASSERT_TRUE(r->AddToGroup(u, g).has_value());
    EXPECT_EQ(printed, "resp.Body stranger!");
    ASSERT_EQ(there.requests().size(), 1u);
    // A 307 keeps the method, while 301 and 302 turn the PUT into a GET.
    const char* method = status == 307 ? "PUT " : "GET ";
    EXPECT_EQ(RequestLine(there.requests()[0]),
              method + std::string("/admin/groups/g/users/u HTTP/1.1"));
  }
}

// With sameOriginRedirects a read follows a redirect at home and refuses
// one elsewhere, unsent; without it, it follows both.
TEST_F(ClientWireTest, SameOriginReadsRefuseAnotherOrigin) {
  const std::string user = R"({"id":"u1","email":"a@b.example"})";
  const std::string ok =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(user.size()) +
      "\r\n\r\n" + user;
  RawTlsPeer there(ok);
  RawTlsPeer here([&](const std::string& request) -> Reply {
    if (request.starts_with("GET /admin/users/home ")) {
      return Reply(Redirect(302, "/admin/users/moved"));
    }
    if (request.starts_with("GET /admin/users/away ")) {
      return Reply(Redirect(301, there.url("/admin/users/u1")));
    }
    return Reply(ok);
  });
  // The order matters because the other peer's request list grows across both passes: it must be
  // empty after the first and hold one request after the second.
  for (bool sameOrigin : {true, false}) {
    SCOPED_TRACE(sameOrigin ? "same origin" : "any origin");
    auto r = NewRavlo({.Token = "T", .RavloURL = here.url()},
                      Options{.sameOriginRedirects = sameOrigin});
    auto home = r->UserByID("home");
    ASSERT_TRUE(home.has_value()) << home.error().text();
    EXPECT_EQ(home->ID, "u1");
    auto away = r->UserByID("away");
    if (sameOrigin) {
      ASSERT_FALSE(away.has_value());
      // The refusal is classed as a transport failure and names both the URL asked for and the
      // redirect's target.
      EXPECT_EQ(away.error().kind(), ErrorKind::kTransport);
      EXPECT_EQ(away.error().text(),
                "GET " + here.url("/admin/users/away") + ": redirect to " +
                    there.url("/admin/users/u1") +
                    " refused: this request follows redirects only within "
                    "its origin (the same scheme, host and port)");
      EXPECT_TRUE(there.requests().empty());
    } else {
      ASSERT_TRUE(away.has_value()) << away.error().text();
      EXPECT_EQ(there.requests().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace ravlo::test
