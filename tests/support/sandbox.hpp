// The stand-in server as a test fixture: ravlo-sandbox started on a free
// loopback port with the shared throwaway certificate and a fresh token,
// ready once it has said "listening on", stopped when the object goes away.
//
//   Sandbox server;                       // the built-in demo records
//   ASSERT_TRUE(server.running());
//   RunProgram({AppPath(), {}, server.AppEnvironment("student@brenlo.example")});
//   EXPECT_EQ(server.stats().connections, 1u);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/pki.hpp"
#include "support/process.hpp"

namespace ravlo::test {

// The built programs.
[[nodiscard]] std::string SandboxPath();
[[nodiscard]] std::string AppPath();
[[nodiscard]] std::string AppByIdPath();

// 32 characters from A-Z and 2-7, like a real API token.
[[nodiscard]] std::string RandomToken();

struct SandboxOptions {
  std::string seed_file{};  // JSON seed in place of the demo records
  std::size_t users = 0;    // generated users (user00001@generated.example ...)
  std::string script_file{};    // scripted answers (see sandbox/script.hpp)
  bool token_in_file = false;   // --token-file instead of RAVLO_SANDBOX_TOKEN
  bool log = false;             // request log in stderr_text()
  std::size_t log_entries = 0;  // entries the stats keep; 0: the default
};

struct SandboxRequest {
  std::string method;
  std::string target;
  int status = 0;
};

struct SandboxStats {
  std::uint64_t connections = 0;
  std::uint64_t tls_handshakes = 0;
  std::uint64_t tls_failures = 0;
  std::uint64_t requests = 0;
  std::vector<SandboxRequest> log;  // the latest admin requests, in order
  std::uint64_t log_dropped = 0;    // the earlier ones the log let go
  bool ok = false;                  // false when the stats could not be read
};

class Sandbox {
 public:
  explicit Sandbox(SandboxOptions options = {});
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // False when it did not start or become ready (a test failure is added).
  [[nodiscard]] bool running() const { return process_.running() && port_ > 0; }
  [[nodiscard]] const std::string& url() const {
    return url_;
  }  // https://127.0.0.1:PORT
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] const std::string& token() const { return token_; }

  // Counts so far; reading them does not change them.
  [[nodiscard]] SandboxStats stats() const;

  // The environment for a provisioning program against this server: the
  // eight settings (key texts from make-keys.sh, made once per process),
  // SSL_CERT_FILE the throwaway CA, no SSL_CERT_DIR, no proxy.
  [[nodiscard]] Environment AppEnvironment(const std::string& user_email) const;

  // Stops the server (SIGTERM, then SIGKILL) and returns its standard error:
  // the request log with `log`, and the summary line.
  std::string Stop();

 private:
  std::unique_ptr<TempDir> dir_;
  ChildProcess process_;
  std::string token_;
  std::string url_;
  int port_ = 0;
  std::string stderr_file_;
};

}  // namespace ravlo::test
