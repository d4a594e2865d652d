// The transport's rules that need no peer: status lines, URL redaction and
// where Authorization may travel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/transport/response_head.hpp"
#include "internal/transport/status_phrases.hpp"
#include "internal/transport/url.hpp"

namespace ravlo::internal {
namespace {

TEST(ResponseHead, StatusTextFollowsTheProtocol) {
  struct Case {
    std::vector<std::string> lines;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"HTTP/1.1 201 Made\r\n"}, 201, "201 Made"},
      {{"HTTP/1.1 200  Two  Spaces \r\n"}, 200, "200 Two  Spaces"},
      {{"HTTP/1.1 204\r\n"}, 204, "204"},
      {{"HTTP/2 201 \r\n"}, 201, "201 Created"},
      {{"HTTP/2 404 \r\n"}, 404, "404 Not Found"},
      {{"HTTP/2 422 \r\n"}, 422, "422 Unprocessable Content"},
      {{"HTTP/2 599 \r\n"}, 599, "599"},
      {{"HTTP/3 200 \r\n"}, 200, "200 OK"},
      {{"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 Done\r\n"},
       200,
       "200 Done"},
      {{"HTTP/2 103 \r\n", "Link: </a>\r\n", "\r\n", "HTTP/2 500 \r\n"},
       500,
       "500 Internal Server Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    ResponseHead head;
    for (const std::string& line : c.lines) head.Feed(line);
    EXPECT_EQ(head.status(), c.status);
    EXPECT_EQ(head.statusText(), c.text);
  }
}

TEST(ResponseHead, LocationAndEncodingBelongToTheLatestHead) {
  ResponseHead head;
  head.Feed("HTTP/1.1 103 Early Hints\r\n");
  head.Feed("location: /early\r\n");
  head.Feed("HTTP/1.1 302 Found\r\n");
  head.Feed("LOCATION:  /next \r\n");
  head.Feed("Content-Encoding: GZIP\r\n");
  EXPECT_EQ(head.location(), "/next");
  EXPECT_TRUE(head.gzip());
  head.Feed("HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(head.location(), "");
  EXPECT_FALSE(head.gzip());
}

TEST(StandardPhrase, KnownAndUnknownCodes) {
  EXPECT_EQ(StandardPhrase(200), "OK");
  EXPECT_EQ(StandardPhrase(308), "Permanent Redirect");
  EXPECT_EQ(StandardPhrase(511), "Network Authentication Required");
  EXPECT_EQ(StandardPhrase(306), "");
  EXPECT_EQ(StandardPhrase(0), "");
  EXPECT_EQ(StandardPhrase(1000), "");
}

TEST(RedactUrl, UserInfoIsHiddenWhereverItIs) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"https://h/p", "https://h/p"},
      {"https://Token:secret@h:8443/p?q=a@b", "https://xxxxx@h:8443/p?q=a@b"},
      {"https://user@h", "https://xxxxx@h"},
      {"https://a@b@h/p", "https://xxxxx@h/p"},
      {"http://u:p@proxy:3128", "http://xxxxx@proxy:3128"},
      {"u:p@proxy:3128", "xxxxx@proxy:3128"},
      {"proxy:3128", "proxy:3128"},
      {"https://h/p@q", "https://h/p@q"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RedactUrl(c.in), c.out);
  }
}

TEST(Url, OriginHasTheDefaultPortAndALowerCaseHost) {
  auto u = Url::Parse("HTTPS://Api.Example.COM/x");
  ASSERT_TRUE(u.has_value()) << u.error().text();
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->origin(), (Origin{"api.example.com", "443"}));
  auto next = u->Resolve("//other.example:8443/y");
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->origin(), (Origin{"other.example", "8443"}));
  auto relative = u->Resolve("../a/./b");
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->display(), "https://Api.Example.COM/a/b");
}

TEST(Url, WrittenPathsAreKeptAndSchemesAreNotGuessed) {
  auto u = Url::Parse("https://h//admin/./x/../y");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->display(), "https://h//admin/./x/../y");
  for (const char* bad : {"example.com/admin", "https://", "https://h:99999/",
                          "https://h/\x01", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Url::Parse(bad).has_value());
  }
}

TEST(AuthorizationMayTravel, SameHostAndPortOrASubdomain) {
  struct Case {
    Origin from, to;
    bool may;
  };
  const std::vector<Case> cases = {
      {{"a.example", "443"}, {"a.example", "443"}, true},
      {{"a.example", "443"}, {"api.a.example", "443"}, true},
      {{"a.example", "443"}, {"x.y.a.example", "443"}, true},
      {{"a.example", "443"}, {"a.example", "8443"}, false},
      {{"a.example", "443"}, {"api.a.example", "8443"}, false},
      {{"a.example", "443"}, {"ba.example", "443"}, false},
      {{"a.example", "443"}, {".a.example", "443"}, false},
      {{"api.a.example", "443"}, {"a.example", "443"}, false},
      {{"127.0.0.1", "443"}, {"localhost", "443"}, false},
      {{"localhost", "443"}, {"127.0.0.1", "443"}, false},
      {{"0.0.1", "443"}, {"127.0.0.1", "443"}, false},
      {{"[::1]", "443"}, {"[::1]", "443"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.host + " -> " + c.to.host + ":" + c.to.port);
    EXPECT_EQ(AuthorizationMayTravel(c.from, c.to), c.may);
  }
}

}  // namespace
}  // namespace ravlo::internal
