// The redirect policy over a scripted transport: which hops it sends, with
// which method, body and Authorization, and where it stops.
#include "internal/transport/redirect_policy.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/fake_transport.hpp"

namespace ravlo::internal {
namespace {

// What a hop was sent, in short: "POST https://a.test/x body auth type".
std::string summary(const HttpRequest& r) {
  std::string s = r.method + " " + r.url();
  if (r.body) s += " body";
  for (const auto& [name, value] : r.headers) {
    if (name == "Authorization") s += " auth";
    if (name == "Content-Type") s += " type";
  }
  return s;
}

HttpResponse answer(int status, std::string location = "") {
  return HttpResponse{status, std::to_string(status), "body of " + location,
                      std::move(location)};
}

HttpRequest get(std::string url) {
  HttpRequest r;
  r.method = "GET";
  internal::SetUrl(r, url);
  return r;
}

TEST(RedirectPolicy, FollowsByTable) {
  struct Case {
    const char* name;
    std::string method;
    std::string url;
    std::vector<HttpResponse> answers;
    std::vector<std::string> sent;
    int status;        // of the final answer, 0 for an error
    std::string text;  // the final answer's body, or the error's text
    Redirects rule = Redirects::kFollow;
  };
  const std::string elsewhere =
      " refused: this request follows redirects only within its origin (the "
      "same scheme, host and port)";
  const std::vector<Case> cases = {
      {"a plain answer is sent once",
       "POST",
       "https://a.test/x",
       {answer(200)},
       {"POST https://a.test/x body auth type"},
       200,
       "body of "},
      {"302 turns a POST into a bodiless GET",
       "POST",
       "https://a.test/x",
       {answer(302, "/next"), answer(201)},
       {"POST https://a.test/x body auth type", "GET https://a.test/next auth"},
       201,
       "body of "},
      {"307 keeps the method and body",
       "PUT",
       "https://a.test/x",
       {answer(307, "https://a.test/y"), answer(200)},
       {"PUT https://a.test/x body auth type",
        "PUT https://a.test/y body auth type"},
       200,
       "body of "},
      {"a subdomain on the same port keeps Authorization",
       "GET",
       "https://a.test/x",
       {answer(308, "https://api.a.test/y"), answer(200)},
       {"GET https://a.test/x auth", "GET https://api.a.test/y auth"},
       200,
       "body of "},
      {"another port drops it, and the way back does not restore it",
       "GET",
       "https://a.test/x",
       {answer(301, "https://a.test:8443/y"), answer(302, "https://a.test/z"),
        answer(200)},
       {"GET https://a.test/x auth", "GET https://a.test:8443/y",
        "GET https://a.test/z"},
       200,
       "body of "},
      {"another host drops it",
       "GET",
       "https://a.test/x",
       {answer(303, "https://b.test/y"), answer(200)},
       {"GET https://a.test/x auth", "GET https://b.test/y"},
       200,
       "body of "},
      {"a redirect without Location is an answer",
       "GET",
       "https://a.test/x",
       {answer(302)},
       {"GET https://a.test/x auth"},
       302,
       "body of "},
      {"304 with a Location is an answer",
       "GET",
       "https://a.test/x",
       {answer(304, "/y")},
       {"GET https://a.test/x auth"},
       304,
       "body of /y"},
      {"plain http is refused before it is sent",
       "GET",
       "https://a.test/x",
       {answer(302, "/y"), answer(302, "http://a.test/z")},
       {"GET https://a.test/x auth", "GET https://a.test/y auth"},
       0,
       "GET https://a.test/y: redirect to http://a.test/z refused: only https "
       "URLs are allowed"},
      {"an unusable Location names the hop that sent it",
       "GET",
       "https://a.test/x",
       {answer(302, "https://[::1/")},
       {"GET https://a.test/x auth"},
       0,
       "GET https://a.test/x: redirect to https://[::1/: invalid URL: Bad "
       "IPv6 address"},
      {"user info never reaches a later hop",
       "GET",
       "https://u:secret@a.test/x",
       {answer(302, "/y"), answer(200)},
       {"GET https://u:secret@a.test/x auth",
        "GET https://xxxxx@a.test/y auth"},
       200,
       "body of "},
      // kNone: a redirect is the answer, whatever its status and Location.
      {"none: a 301 is the answer",
       "PUT",
       "https://a.test/x",
       {answer(301, "https://b.test/y")},
       {"PUT https://a.test/x body auth type"},
       301,
       "body of https://b.test/y",
       Redirects::kNone},
      {"none: a 302 is the answer",
       "PUT",
       "https://a.test/x",
       {answer(302, "/y")},
       {"PUT https://a.test/x body auth type"},
       302,
       "body of /y",
       Redirects::kNone},
      {"none: a 307 to another origin is the answer",
       "PUT",
       "https://a.test/x",
       {answer(307, "https://b.test/y")},
       {"PUT https://a.test/x body auth type"},
       307,
       "body of https://b.test/y",
       Redirects::kNone},
      // kSameOrigin: followed at home, refused unsent elsewhere.
      {"same origin: a path and an explicit default port are followed",
       "GET",
       "https://a.test/x",
       {answer(302, "/y"), answer(301, "https://A.TEST:443/z"), answer(200)},
       {"GET https://a.test/x auth", "GET https://a.test/y auth",
        "GET https://A.TEST:443/z auth"},
       200,
       "body of ",
       Redirects::kSameOrigin},
      {"same origin: another host is refused",
       "GET",
       "https://a.test/x",
       {answer(302, "/y"), answer(307, "https://b.test/z")},
       {"GET https://a.test/x auth", "GET https://a.test/y auth"},
       0,
       "GET https://a.test/y: redirect to https://b.test/z" + elsewhere,
       Redirects::kSameOrigin},
      {"same origin: another port is refused",
       "GET",
       "https://a.test/x",
       {answer(301, "https://a.test:8443/y")},
       {"GET https://a.test/x auth"},
       0,
       "GET https://a.test/x: redirect to https://a.test:8443/y" + elsewhere,
       Redirects::kSameOrigin},
      {"same origin: a subdomain is refused",
       "GET",
       "https://a.test/x",
       {answer(308, "https://api.a.test/y")},
       {"GET https://a.test/x auth"},
       0,
       "GET https://a.test/x: redirect to https://api.a.test/y" + elsewhere,
       Redirects::kSameOrigin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_unique<test::FakeTransport>();
    test::FakeTransport& hops = *fake;
    for (const HttpResponse& a : c.answers) hops.answers.push_back(a);
    auto policy = FollowingRedirects(std::move(fake));

    HttpRequest r;
    r.method = c.method;
    internal::SetUrl(r, c.url);
    r.headers = {{"Authorization", "Basic x"}};
    r.redirects = c.rule;
    if (c.method != "GET") {
      r.headers.emplace_back("Content-Type", "application/json");
      r.body = "{}";
    }
    Result<HttpResponse> got = policy->Send(r);

    std::vector<std::string> sent;
    for (const HttpRequest& s : hops.sent) sent.push_back(summary(s));
    EXPECT_EQ(sent, c.sent);
    if (c.status == 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.text);
    } else {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(got->status, c.status);
      EXPECT_EQ(got->body, c.text);
    }
  }
}

TEST(RedirectPolicy, StopsAfterTenRedirects) {
  auto fake = std::make_unique<test::FakeTransport>();
  test::FakeTransport& hops = *fake;
  for (int i = 1; i <= 11; ++i) {
    hops.answers.push_back(answer(302, "/hop" + std::to_string(i)));
  }
  auto policy = FollowingRedirects(std::move(fake));
  Result<HttpResponse> got = policy->Send(get("https://a.test/hop0"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "GET https://a.test/hop10: stopped after 10 redirects");
  EXPECT_EQ(hops.sent.size(), 11u);
}

TEST(RedirectPolicy, ALaterHopsFailureIsReturnedAsItIs) {
  auto fake = std::make_unique<test::FakeTransport>();
  test::FakeTransport& hops = *fake;
  hops.answers.push_back(answer(302, "/y"));
  auto policy = FollowingRedirects(std::move(fake));
  Result<HttpResponse> got = policy->Send(get("https://a.test/x"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "no scripted answer");
  ASSERT_EQ(hops.sent.size(), 2u);
  EXPECT_EQ(hops.sent[1].url(), "https://a.test/y");
}

}  // namespace
}  // namespace ravlo::internal
