// -v: one line per request on standard error, with the protocol and
// whether the connection was new or reused; --timeout: a request not
// answered in time fails that address, not the run.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli/run_ravlo.hpp"
#include "support/daemon.hpp"
#include "support/http2_front.hpp"
#include "support/pki.hpp"

namespace ravlo::test {
namespace {

std::vector<std::string> TraceLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("trace: ")) lines.push_back(line);
  }
  return lines;
}

TEST(Trace, OneLinePerRequest) {
  Sandbox server({.users = 2});
  ASSERT_TRUE(server.running());
  auto r = RunRavlo(
      server, {"-v", "enrol", "--group", "Brenlo students", "--jobs", "1", "-"},
      "user00001@generated.example\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto lines = TraceLines(r.err);
  ASSERT_EQ(lines.size(), 4u) << r.err;
  EXPECT_EQ(lines[0], "trace: base URL " + server.url());
  const std::string ms = " [0-9]+\\.[0-9] ms";
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex("trace: GET /admin/groups/ 200 HTTP/1.1 new" + ms)))
      << lines[1];
  EXPECT_TRUE(std::regex_match(
      lines[2],
      std::regex("trace: GET /admin/users\\?term=user00001%40generated.example "
                 "200 HTTP/1.1 reused" +
                 ms)))
      << lines[2];
  EXPECT_TRUE(std::regex_match(
      lines[3],
      std::regex("trace: PUT /admin/groups/" + std::string(kStudentsGroup) +
                 "/users/gen-00001 200 HTTP/1.1 reused" + ms)))
      << lines[3];
}

TEST(Trace, NamesHttp2) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  TempDir dir;
  Daemon front;
  ASSERT_TRUE(StartHttp2Front(front, server.port(), dir.path(), "$alpn"));
  Environment env = server.AppEnvironment("student@brenlo.example");
  env["RAVLO_URL"] = "https://127.0.0.1:" + std::to_string(front.port());
  auto r = RunProgram(
      {.path = RavloPath(), .args = {"-v", "groups", "list"}, .env = env});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const auto lines = TraceLines(r.err);
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_TRUE(lines[1].starts_with("trace: GET /admin/groups/ 200 HTTP/2 new "))
      << lines[1];
}

TEST(Timeout, FailsTheAddressNotAnsweredInTime) {
  TempDir dir;
  Sandbox server({.users = 2, .script_file = dir.write("s.json", R"([
      {"path": "/admin/users?term=user00002%40generated.example",
       "delay_ms": 20000, "json": {"users": []}}])")});
  ASSERT_TRUE(server.running());
  auto r = RunRavlo(server,
                    {"enrol", "--group", "Brenlo students", "--timeout", "0.5",
                     "-o", "json", "-"},
                    "user00001@generated.example\n"
                    "user00002@generated.example\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.out.find(R"("email":"user00001@generated.example","line":1,)"
                       R"("outcome":"enrolled")"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(R"("email":"user00002@generated.example","line":2,)"
                       R"("outcome":"failed","group_id":")"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(R"("detail":"the search failed: GET https://)"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace ravlo::test
