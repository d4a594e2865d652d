// Scripted answers: what a test needs a server to do that a healthy one
// would not, from odd reason phrases to cut-off connections.
#include <gtest/gtest.h>

#include <thread>

#include "sandbox/client.hpp"
#include "support/process.hpp"

namespace ravlo::test {
namespace {

// Each rule is tried against method and path. {port} stands for the server's own port in header
// values and locations, since the port is not known when the script is written. The path
// /admin/groups/ does double duty: it fails once with 500, and it is where /chain ends.
constexpr const char* kScript = R"([
  {"method": "POST", "path": "/admin/system/authentication-systems/",
   "status": 201, "reason": "Made", "json": {"id": "x"}},
  {"path": "/admin/groups/", "times": 1, "status": 500,
   "headers": {"Content-Type": "text/html", "X-Port": "port {port}"},
   "body": "<html>down</html>"},
  {"path": "/admin/users?term=", "prefix": true, "json": {"users": []}},
  {"path": "/gzipped", "gzip": true, "json": {"a": 1}},
  {"path": "/dropped", "drop": true, "json": {"a": 1}},
  {"path": "/truncated", "truncate": true, "body": "0123456789"},
  {"path": "/chain", "hops": 3, "status": 307, "location": "/admin/groups/"},
  {"path": "/away", "location": "https://sub.localhost:{port}/admin/groups/"},
  {"path": "/slow", "delay_ms": 600000, "json": {}}
])";

// Each test gets its own directory and server, so the "times": 1 rule used up by one test is fresh
// again in the next.
class ScriptTest : public ::testing::Test {
 protected:
  // Must stay declared before server_: the server's initializer writes the script into this
  // directory, and members are destroyed in reverse order, so the directory outlives the server.
  TempDir dir_;
  Sandbox server_{{.script_file = dir_.write("script.json", kScript)}};
};

TEST_F(ScriptTest, SendsStatusReasonHeadersAndBodyAsWritten) {
  ASSERT_TRUE(server_.running());
  auto client = ClientFor(server_);
  auto made = client->Post("/admin/system/authentication-systems/", "{}",
                           "application/json");
  // A result without a response must not be dereferenced, so ASSERT ends the test here rather than
  // EXPECT.
  ASSERT_TRUE(made);
  EXPECT_EQ(made->status, 201);
  EXPECT_EQ(made->reason, "Made");
  // The JSON is written out again without the script's spaces: {"id": "x"} arrives as {"id":"x"}.
  EXPECT_EQ(made->body, R"({"id":"x"})");

  auto down = client->Get("/admin/groups/");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->status, 500);
  EXPECT_EQ(down->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(down->get_header_value("X-Port"),
            "port " + std::to_string(server_.port()));
  EXPECT_EQ(down->body, "<html>down</html>");
  auto recovered = client->Get("/admin/groups/");
  ASSERT_TRUE(recovered);
  EXPECT_EQ(recovered->status, 200) << "the rule was used up";

  // The rule's path stops at "term=", so only its prefix match can accept this query.
  auto any_term = client->Get("/admin/users?term=student%40brenlo.example");
  ASSERT_TRUE(any_term);
  EXPECT_EQ(any_term->body, R"({"users":[]})");

  auto gzipped = client->Get("/gzipped");
  ASSERT_TRUE(gzipped);
  EXPECT_EQ(gzipped->get_header_value("Content-Encoding"), "gzip");
  // The client has already unpacked the body; the header checked above is what shows that it
  // travelled compressed.
  EXPECT_EQ(gzipped->body, R"({"a":1})");
}

TEST_F(ScriptTest, CutsConnections) {
  ASSERT_TRUE(server_.running());
  for (const char* path : {"/dropped", "/truncated"}) {
    SCOPED_TRACE(path);
    auto r = ClientFor(server_)->Get(path);
    // The streamed text is evaluated only when the check fails, which is when r does hold a
    // response to read.
    EXPECT_FALSE(r) << "got " << r->status << " " << r->body;
  }
  // Any answer will do, even the scripted 500: the result is true once a response has arrived.
  auto after = ClientFor(server_)->Get("/admin/groups/");
  EXPECT_TRUE(after) << "the server goes on";
}

TEST_F(ScriptTest, RedirectsThroughHops) {
  ASSERT_TRUE(server_.running());
  auto client = ClientFor(server_);
  std::string target = "/chain";
  int redirects = 0;
  // Three GETs answer 307 and the fourth reaches /admin/groups/, whose 500 breaks the loop with
  // redirects at 3. The limit of 10 keeps an endless chain from hanging the test.
  for (; redirects < 10; ++redirects) {
    auto r = client->Get(target);
    ASSERT_TRUE(r);
    if (r->status != 307) break;
    target = r->get_header_value("Location");
  }
  EXPECT_EQ(redirects, 3);
  EXPECT_EQ(target, "/admin/groups/");

  auto away = client->Get("/away");
  ASSERT_TRUE(away);
  // The /away rule gives a location but no status, so 302 is the default being checked.
  EXPECT_EQ(away->status, 302);
  EXPECT_EQ(away->get_header_value("Location"),
            "https://sub.localhost:" + std::to_string(server_.port()) +
                "/admin/groups/");
}

TEST_F(ScriptTest, StopsCleanlyWhileAnAnswerIsDelayed) {
  ASSERT_TRUE(server_.running());
  std::thread waiting([this] {
    auto client = ClientFor(server_);
    // Long enough that the client does not give up by itself while the test runs, yet shorter than
    // the rule's 600 s delay.
    client->set_read_timeout(std::chrono::seconds(120));
    EXPECT_FALSE(client->Get("/slow")) << "cut off by the stop";
  });
  // The request is logged when it arrives, before its delay.
  bool arrived = false;
  for (int i = 0; i < 500 && !arrived; ++i) {
    for (const auto& r : server_.stats().log) arrived |= r.target == "/slow";
  }
  // Not an ASSERT: returning early would destroy a thread that is still joinable, which terminates
  // the whole program.
  EXPECT_TRUE(arrived);
  std::string err = server_.Stop();  // fails the test unless it exits 0
  // Joined only after the stop, because the stop is what ends the pending GET.
  waiting.join();
  EXPECT_NE(err.find("requests=1"), std::string::npos) << err;
}

TEST(Script, BadScriptStopsTheStartWithItsReason) {
  TempDir dir;
  struct Case {
    const char* script;
    const char* reason;
  } cases[] = {
      {R"([{"status": 200}])", "rule 0: \"path\" is missing"},
      {R"([{"path": "/", "times": "x"}])",
       "rule 0: \"times\" has the wrong type"},
      {"{", "not JSON"},
  };
  // The certificate, key and token are the same kind in each round, so only the script differs.
  // Every round overwrites bad.json.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ProgramResult r =
        RunProgram({.path = SandboxPath(),
                    .args = {"--cert", SharedPki().file("server.pem"), "--key",
                             SharedPki().file("server.key"), "--script",
                             dir.write("bad.json", c.script)},
                    .env = {{"RAVLO_SANDBOX_TOKEN", RandomToken()}}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace ravlo::test
