// A whole app run over HTTP/2: nghttpx speaks h2 to the program and
// HTTP/1.1 over TLS to the sandbox behind it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "programs/expected.hpp"
#include "support/daemon.hpp"
#include "support/http2_front.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {
namespace {

// nghttpx in front of `server`, logging to `dir`.
bool StartFront(Daemon& front, const Sandbox& server, const TempDir& dir) {
  return StartHttp2Front(front, server.port(), dir.path(),
                         "$remote_port $alpn $status $request");
}

TEST(AppOverHttp2, RunsOnOneConnection) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  TempDir dir;
  Daemon front;
  ASSERT_TRUE(StartFront(front, server, dir));

  auto env = server.AppEnvironment("student@brenlo.example");
  env["RAVLO_URL"] = "https://127.0.0.1:" + std::to_string(front.port());
  auto r = RunProgram({.path = AppPath(), .env = env, .input = "Y\n"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Auth system not found\nInvalid email\n1 : "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("resp.Body {\"group_id\""), std::string::npos) << r.out;

  front.Stop();  // flushes the access log
  std::istringstream log(ReadFile(dir.path() + "/access.log"));
  std::set<std::string> clientPorts;
  std::size_t requests = 0;
  for (std::string line; std::getline(log, line); ++requests) {
    std::istringstream fields(line);
    std::string port, alpn;
    fields >> port >> alpn;
    EXPECT_EQ(alpn, "h2") << line;
    clientPorts.insert(port);
  }
  // Search, fetch, list systems, create, list groups, join.
  EXPECT_EQ(requests, 6u);
  EXPECT_EQ(clientPorts.size(), 1u);
}

// HTTP/2 has no reason phrases: a refusal shows the standard one, where
// HTTP/1.1 shows the server's own.
TEST(AppOverHttp2, ARefusalShowsTheStandardPhrase) {
  TempDir dir;
  Sandbox server({.script_file = RefusingCreation(dir, "Made")});
  ASSERT_TRUE(server.running());
  Daemon front;
  ASSERT_TRUE(StartFront(front, server, dir));
  auto env = server.AppEnvironment("student@brenlo.example");
  auto direct = RunProgram({.path = AppPath(), .env = env, .input = "Y\n"});
  EXPECT_NE(direct.out.find("Auth system not found\n201 Made\n"),
            std::string::npos)
      << direct.out;
  env["RAVLO_URL"] = "https://127.0.0.1:" + std::to_string(front.port());
  auto h2 = RunProgram({.path = AppPath(), .env = env, .input = "Y\n"});
  EXPECT_NE(h2.out.find("Auth system not found\n201 Created\n"),
            std::string::npos)
      << h2.out;
}

}  // namespace
}  // namespace ravlo::test
