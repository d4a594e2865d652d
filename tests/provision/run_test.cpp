// Whole runs of both programs in process, on a scripted transport, fixed
// clocks and consoles in memory: every line of standard output and standard
// error, the exit status and every request, against golden texts.
#include "provision/run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "internal/client_factory.hpp"
#include "provision/in_process.hpp"
#include "support/fake_transport.hpp"

namespace ravlo::provision {
namespace {

// One scripted answer; a status of 0 is a transport failure with `body` as
// its text.
struct Answer {
  int status;
  std::string body;
  std::string statusText = "200 OK";
};

const Answer kFound{200,
                    R"({"users":[{"id":"u1","email":"s@brenlo.example"}]})"};
const Answer kUser{200, R"({"id":"u1","email":"s@brenlo.example"})"};
const Answer kNoSystems{200, R"({"authentication-systems":[]})"};
const Answer kCreated{200, "{}"};
const Answer kGroups{200, R"({"groups":[{"id":"g0","name":"Staff"},)"
                          R"({"id":"g1","name":"Brenlo students"}]})"};
const Answer kJoined{200, R"({"group_id":"g1","user_id":"u1"})"};
const Answer kPage{200, R"({"users":[{"id":"a"},{"id":"u1"}]})"};

constexpr const char* kSearch =
    "GET https://ravlo.test/admin/users?term=s%40brenlo.example";
constexpr const char* kFetch = "GET https://ravlo.test/admin/users/u1";
constexpr const char* kSystems =
    "GET https://ravlo.test/admin/system/authentication-systems/";
constexpr const char* kCreate =
    "POST https://ravlo.test/admin/system/authentication-systems/";
constexpr const char* kByID =
    "GET https://ravlo.test/admin/system/authentication-systems/fe";
constexpr const char* kListGroups = "GET https://ravlo.test/admin/groups/";
constexpr const char* kJoin = "PUT https://ravlo.test/admin/groups/g1/users/u1";
constexpr const char* kListUsers =
    "GET https://ravlo.test/admin/users?per-page=1000";

constexpr const char* kEnrolled =
    "Invalid email\n1 : g1\n"
    "resp.Body {\"group_id\":\"g1\",\"user_id\":\"u1\"}det tog 1.5s\n";

Settings settings() {
  return {.url = "https://ravlo.test",
          .token = "TOKEN",
          .userEmail = "s@brenlo.example",
          .ssoURL = "https://sso.brenlo.example:8282",
          .orgDomain = ".brenlo.example",
          .internalPrivateKey = "PRIV",
          .internalPublicKey = "PUB",
          .externalPublicKey = "EXT\n"};
}

struct Outcome {
  int status;
  std::string out, err;
  std::vector<std::string> requests;  // "METHOD URL"
  std::vector<internal::HttpRequest> sent;
  std::string unread;  // what the run left of standard input
};

// The run's client owns its transport and ends with the run: it is lent the
// test's.
struct Lent final : internal::Transport {
  explicit Lent(test::FakeTransport& t) : t(t) {}
  Result<internal::HttpResponse> Send(const internal::HttpRequest& r) override {
    return t.Send(r);
  }
  test::FakeTransport& t;
};

Outcome run(const Variant& v, const std::vector<Answer>& answers,
            const std::string& input) {
  test::Captured cap(input);
  test::FakeTransport fake;
  for (const Answer& a : answers) {
    if (a.status == 0) {
      fake.answers.push_back(Fail(a.body));
    } else {
      fake.answer(a.status, a.body, a.statusText);
    }
  }
  const MakeClient make = [&](const Config& c, auto print) {
    EXPECT_EQ(c.Token, "TOKEN");
    EXPECT_EQ(c.RavloURL, "https://ravlo.test");
    return internal::ClientFactory::Make(c, std::make_unique<Lent>(fake),
                                         std::move(print));
  };
  Outcome o;
  o.status = Run(settings(), v, cap.ctx, make);
  o.out = cap.out.text();
  o.err = cap.err.text();
  o.sent = fake.sent;
  for (const auto& r : fake.sent)
    o.requests.push_back(r.method + " " + r.url());
  o.unread = test::Rest(cap.in.file);
  return o;
}

struct Case {
  const char* name;
  Variant variant;
  std::vector<Answer> answers;
  std::string input;
  int status;
  std::string out;
  std::string err;
  std::vector<std::string> requests;
  std::string unread = "";  // of standard input
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  const Outcome o = run(c.variant, c.answers, c.input);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.err, c.err);
  EXPECT_EQ(o.requests, c.requests);
  EXPECT_EQ(o.unread, c.unread);
}

TEST(Run, App) {
  const Case cases[] = {
      {"system missing, answer Y",
       App(),
       {kFound, kUser, kNoSystems, kCreated, kGroups, kJoined},
       "Y\n",
       0,
       std::string("morning\nUser ID: \"u1\"\nAuth system not found\n") +
           kEnrolled,
       "",
       {kSearch, kFetch, kSystems, kCreate, kListGroups, kJoin}},
      {"system missing, answer n",
       App(),
       {kFound, kUser, kNoSystems, kGroups, kJoined},
       "n\n",
       0,
       std::string("morning\nUser ID: \"u1\"\nAuth system not found\n") +
           kEnrolled,
       "",
       {kSearch, kFetch, kSystems, kListGroups, kJoin}},
      {"system found",
       App(),
       {kFound,
        kUser,
        {200, R"({"authentication-systems":[{"id":"x","name":"Brenlo"},)"
              R"({"id":"brenlo","name":"Brenlo SSO"}]})"},
        kGroups,
        kJoined},
       "Y\n",
       0,
       std::string("morning\nUser ID: \"u1\"\n"
                   "Authentication System ID: \"brenlo\"\n") +
           kEnrolled,
       "",
       {kSearch, kFetch, kSystems, kListGroups, kJoin},
       "Y\n"},
      {"creation refused",
       App(),
       {kFound, kUser, kNoSystems, {201, "{}", "201 Made"}, kGroups, kJoined},
       "Y\n",
       0,
       std::string("morning\nUser ID: \"u1\"\nAuth system not found\n"
                   "201 Made\n") +
           kEnrolled,
       "",
       {kSearch, kFetch, kSystems, kCreate, kListGroups, kJoin}},
      {"user not found",
       App(),
       {{200, R"({"users":[]})"}},
       "Y\n",
       1,
       "morning\n",
       "2023/11/14 23:13:20 User not found\n",
       {kSearch},
       "Y\n"},
      {"a wrong token",
       App(),
       {{401, R"({"error":"unauthorized"})", "401 Unauthorized"}},
       "Y\n",
       1,
       "morning\n",
       "2023/11/14 23:13:20 User not found (the search was answered 401 "
       "Unauthorized)\n",
       {kSearch},
       "Y\n"},
      {"server unreachable",
       App(),
       {{0, std::string(kSearch) + ": Couldn't connect to server"}},
       "Y\n",
       1,
       "morning\n",
       std::string("2023/11/14 23:13:20 ") + kSearch +
           ": Couldn't connect to server\n",
       {kSearch},
       "Y\n"},
      {"groups cannot be listed",
       App(),
       {kFound, kUser, kNoSystems, {0, "GET groups: reset"}},
       "",
       0,
       "morning\nUser ID: \"u1\"\nAuth system not found\nInvalid email\n"
       "GET groups: reset\ndet tog 1.5s\n",
       "",
       {kSearch, kFetch, kSystems, kListGroups}},
  };
  for (const Case& c : cases) check(c);
}

TEST(Run, AppByID) {
  const Case cases[] = {
      {"system found by its identifier",
       AppByID(),
       {kPage,
        kFound,
        kUser,
        {200, R"({"id":"fe","name":"Other"})"},
        kGroups,
        kJoined},
       "",
       0,
       std::string("morning\nFound 2 users\nUser ID: \"u1\"\n"
                   "Authentication System ID: \"fe\"\n") +
           kEnrolled,
       "",
       {kListUsers, kSearch, kFetch, kByID, kListGroups, kJoin}},
      // A JSON error object has no "id": found, with an empty identifier.
      {"a JSON error for the system",
       AppByID(),
       {kPage,
        kFound,
        kUser,
        {404, R"({"error":"no such system"})", "404 Not Found"},
        kGroups,
        kJoined},
       "Y\n",
       0,
       std::string("morning\nFound 2 users\nUser ID: \"u1\"\n"
                   "Authentication System ID: \"\"\n") +
           kEnrolled,
       "",
       {kListUsers, kSearch, kFetch, kByID, kListGroups, kJoin},
       "Y\n"},
      {"a page that is not JSON for the system",
       AppByID(),
       {kPage,
        kFound,
        kUser,
        {502, "<html>Bad Gateway</html>", "502 Bad Gateway"},
        kCreated,
        kGroups,
        kJoined},
       "Y\n",
       0,
       std::string("morning\nFound 2 users\nUser ID: \"u1\"\n"
                   "Auth system not found\n") +
           kEnrolled,
       "",
       {kListUsers, kSearch, kFetch, kByID, kCreate, kListGroups, kJoin}},
      // The join would need the user's ID: it is not sent without one.
      {"user not found: the run goes on",
       AppByID(),
       {kPage, {200, R"({"users":[]})"}, {200, R"({"id":"fe"})"}, kGroups},
       "",
       0,
       "morning\nFound 2 users\nUser not found\nUser ID: \"\"\n"
       "Authentication System ID: \"fe\"\nInvalid email\n1 : g1\n"
       "User ID is empty\ndet tog 1.5s\n",
       "",
       {kListUsers, kSearch, kByID, kListGroups}},
      {"the count fails",
       AppByID(),
       {{500, "<html>oops</html>", "500 Internal Server Error"},
        kFound,
        kUser,
        {200, R"({"id":"fe"})"},
        kGroups,
        kJoined},
       "",
       0,
       std::string("morning\njson: The JSON document has an improper "
                   "structure: missing or "
                   "superfluous commas, braces, missing keys, etc.\nFound 0 "
                   "users\nUser ID: \"u1\"\n"
                   "Authentication System ID: \"fe\"\n") +
           kEnrolled,
       "",
       {kListUsers, kSearch, kFetch, kByID, kListGroups, kJoin}},
  };
  for (const Case& c : cases) check(c);
}

// Everything the server chose reaches the console with its control
// characters, bidirectional overrides and stray bytes written out.
TEST(Run, ServerTextIsEscapedOnBothStreams) {
  const std::string id = R"(u\u001b]0;pwned\u0007)";
  const Case cases[] = {
      {"identifiers, a status text and a body",
       App(),
       {{200, R"({"users":[{"id":")" + id + R"("}]})"},
        {200, R"({"id":")" + id + R"("})"},
        kNoSystems,
        {400, "{}", "400 Bad \x1b[31mRED\x1b[0m\a\xff"},
        {200, R"({"groups":[{"id":"g\u202e1","name":"Brenlo students"}]})"},
        {200,
         "\x9b"
         "2J\xc2\x9b\r"}},
       "Y\n",
       0,
       "morning\nUser ID: \"u\\u001b]0;pwned\\u0007\"\n"
       "Auth system not found\n"
       "400 Bad \\u001b[31mRED\\u001b[0m\\u0007\\xff\n"
       "Invalid email\n0 : g\\u202e1\n"
       "resp.Body \\x9b"
       "2J\\u009b\\u000ddet tog 1.5s\n",
       "",
       {kSearch, "GET https://ravlo.test/admin/users/u%1B%5D0;pwned%07",
        kSystems, kCreate, kListGroups,
        "PUT https://ravlo.test/admin/groups/g%E2%80%AE1/users/"
        "u%1B%5D0;pwned%07"}},
      {"a failure text on standard error",
       App(),
       {{0, "GET x: \x1b[2J\xe2\x80\xae"}},
       "",
       1,
       "morning\n",
       "2023/11/14 23:13:20 GET x: \\u001b[2J\\u202e\n",
       {kSearch}},
  };
  for (const Case& c : cases) check(c);
}

// Standard output that takes `room` bytes and then fails as a full disk
// does.
std::FILE* fillingUp(std::size_t& room) {
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char*, std::size_t n) -> ssize_t {
    auto& left = *static_cast<std::size_t*>(cookie);
    if (n > left) {
      errno = ENOSPC;
      return -1;
    }
    left -= n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(&room, "w", io);
}

// A report that cannot be written ends the run before its next request,
// and no answer is read for a question the operator never saw.
TEST(Run, AFailedReportEndsTheRunBeforeTheNextRequest) {
  const std::string lines[] = {"morning\n", "User ID: \"u1\"\n",
                               "Auth system not found\n", "Invalid email\n",
                               "1 : g1\n"};
  struct Case {
    std::size_t fits;  // lines written before the failure
    std::vector<std::string> requests;
    std::string unread;
  } cases[] = {
      {0, {}, "Y\n"},
      {1, {kSearch, kFetch}, "Y\n"},
      {2, {kSearch, kFetch, kSystems}, "Y\n"},
      {3, {kSearch, kFetch, kSystems, kCreate}, ""},
      {4, {kSearch, kFetch, kSystems, kCreate, kListGroups}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fits);
    std::size_t room = 0;
    for (std::size_t i = 0; i < c.fits; ++i) room += lines[i].size();
    std::FILE* out = fillingUp(room);
    ASSERT_NE(out, nullptr);
    test::MemoryStream err;
    test::InputStream in("Y\n");
    RunContext ctx{.console = Console(out, err.file, in.file),
                   .clocks = test::FixedClocks()};
    test::FakeTransport fake;
    for (const Answer& a :
         {kFound, kUser, kNoSystems, kCreated, kGroups, kJoined}) {
      fake.answer(a.status, a.body, a.statusText);
    }
    const int status = provision::Run(
        settings(), App(), ctx, [&](const Config& cfg, auto print) {
          return internal::ClientFactory::Make(
              cfg, std::make_unique<Lent>(fake), std::move(print));
        });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.text(),
              "cannot write to standard output: No space left on device\n");
    std::vector<std::string> sent;
    for (const auto& r : fake.sent) sent.push_back(r.method + " " + r.url());
    EXPECT_EQ(sent, c.requests);
    EXPECT_EQ(test::Rest(in.file), c.unread);
    std::fclose(out);
  }
}

}  // namespace
}  // namespace ravlo::provision
