// The transport's rules that need no peer: status lines, URL redaction and
// where Authorization may travel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/transport/no_proxy.hpp"
#include "internal/transport/response_head.hpp"
#include "internal/transport/status_phrases.hpp"
#include "internal/transport/url.hpp"

namespace ravlo::internal {
namespace {

// One input text and the text it must become.
struct Rewrite {
  std::string in, out;
};

template <typename Fn>
void ExpectRewrites(Fn fn, const std::vector<Rewrite>& cases) {
  for (const Rewrite& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(fn(c.in), c.out);
  }
}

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
      {{"HTTP/1.1 002 Odd\r\n"}, 0, ""},
      {{"HTTP/1.1 -12 Odd\r\n"}, 0, ""},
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

TEST(ResponseHead, EndsAtTheEmptyLineOfTheFinalHeadAndIgnoresTrailers) {
  ResponseHead head;
  head.Feed("HTTP/1.1 100 Continue\r\n");
  head.Feed("\r\n");
  EXPECT_FALSE(head.complete()) << "a 1xx head is not the answer's";
  head.Feed("HTTP/1.1 307 Temporary Redirect\r\n");
  head.Feed("Content-Length: 0\r\n");
  EXPECT_FALSE(head.complete());
  head.Feed("\r\n");
  EXPECT_TRUE(head.complete());
  for (const char* trailer :
       {"Location: /evil\r\n", "Content-Encoding: gzip\r\n",
        "HTTP/1.1 200 OK\r\n", "\r\n"}) {
    head.Feed(trailer);
  }
  EXPECT_EQ(head.status(), 307);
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
  ExpectRewrites([](const std::string& in) { return RedactUrl(in); },
                 {
                     {"https://h/p", "https://h/p"},
                     {"https://Token:secret@h:8443/p?q=a@b",
                      "https://xxxxx@h:8443/p?q=a@b"},
                     {"https://user@h", "https://xxxxx@h"},
                     {"https://a@b@h/p", "https://xxxxx@h/p"},
                     {"http://u:p@proxy:3128", "http://xxxxx@proxy:3128"},
                     {"u:p@proxy:3128", "xxxxx@proxy:3128"},
                     {"proxy:3128", "proxy:3128"},
                     {"https://h/p@q", "https://h/p@q"},
                     {"", ""},
                 });
}

TEST(QuoteUrl, LongUrlsShowTheirStartAndWhatWasLeftOut) {
  const std::string host = "https://u:pw@h/";
  const std::string path(3000, 'a');
  EXPECT_EQ(QuoteUrl(host + "x"), "https://xxxxx@h/x");
  const std::string exact =
      "https://h/" + std::string(kQuotedUrlBytes - 10, 'a');
  EXPECT_EQ(QuoteUrl(exact), exact);
  EXPECT_EQ(QuoteUrl(host + path), "https://xxxxx@h/" +
                                       path.substr(0, kQuotedUrlBytes - 16) +
                                       "... (1016 more bytes)");
  // Never cut inside a UTF-8 sequence.
  std::string wide =
      "https://h/" + std::string(kQuotedUrlBytes - 11, 'a') + "\xc3\xa9" + path;
  EXPECT_EQ(QuoteUrl(wide), "https://h/" +
                                std::string(kQuotedUrlBytes - 11, 'a') +
                                "... (3002 more bytes)");
}

TEST(RedactUrlsIn, EveryUrlInATextLosesItsUserInfo) {
  ExpectRewrites(
      [](const std::string& in) { return RedactUrlsIn(in); },
      {
          {"Unsupported proxy scheme for 'socks9://alice:pw@127.0.0.1:1'",
           "Unsupported proxy scheme for 'socks9://xxxxx@127.0.0.1:1'"},
          {"from https://a:b@h/p?q=x@y to http://c@i:1 and back",
           "from https://xxxxx@h/p?q=x@y to http://xxxxx@i:1 and back"},
          {"no URL here: user@host", "no URL here: user@host"},
          {"https://h/a@b", "https://h/a@b"},
          {"://a:b@h", "://xxxxx@h"},
          {"", ""},
      });
}

TEST(NoProxy, AddressesRangesAndOddEntries) {
  struct Case {
    std::string list, host, port;
    bool bypass;
  };
  const std::vector<Case> cases = {
      {"::1", "[::1]", "443", true},
      {"[::1]", "[::1]", "443", true},
      {"[::1]:443", "[::1]", "443", true},
      {"[::1]:8443", "[::1]", "443", false},
      {"::1/128", "[::1]", "443", true},
      {"fe80::/10", "[fe80::1]", "443", true},
      {"fe80::/10", "[fec0::1]", "443", false},
      {"192.0.2.0/24", "192.0.2.77", "443", true},
      {"192.0.2.0/24", "192.0.3.1", "443", false},
      {"0.0.0.0/0", "203.0.113.9", "443", true},
      {"0.0.0.0/0", "[::1]", "443", false},
      {"192.0.2.1", "[::ffff:192.0.2.1]", "443", true},
      {"10.0.0.0/33,10.0.0.0/x,/8", "10.1.1.1", "443", false},
      {"example.com", "EXAMPLE.com", "443", true},
      {"example.com", "www.example.com", "443", true},
      {"example.com", "badexample.com", "443", false},
      {"example.com", ".example.com", "443", true},
      {"example.com", "192.0.2.1", "443", false},
      {"*.example.com", "example.com", "443", false},
      {"., *., ,", "example.com", "443", false},
      {"a, *", "b", "1", true},
      // As curl and the common readers take them: white space of any kind
      // around an entry, a final dot on either side, an IPv6 zone.
      {"\tlocalhost\n", "localhost", "443", true},
      {"a.example,\r\n  localhost \v\f", "localhost", "443", true},
      {"localhost.", "localhost", "443", true},
      {"localhost", "localhost.", "443", true},
      {".example.com.", "api.example.com.", "443", true},
      {"example.com.", "badexample.com", "443", false},
      {"::1%lo", "[::1]", "443", true},
      {"[::1%lo]:443", "[::1]", "443", true},
      {"fe80::%eth0/10", "[fe80::1]", "443", true},
      {"fe80::/10", "[fe80::1]", "443", true},
      {"::1%lo", "[::2]", "443", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list + " / " + c.host + ":" + c.port);
    EXPECT_EQ(NoProxy::Parse(c.list).Bypasses({c.host, c.port}), c.bypass);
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
