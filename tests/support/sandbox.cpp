/*
 * Starts the server program on a port the kernel picks, learns its address from a line of its
 * output, and gives tests the URL, token, environment and request counts they need. Certificates
 * and keys are made once per process and shared, while the directory, token and child belong to
 * one Sandbox. A failed start is reported through gtest and leaves port_ at 0, so tests check
 * running() before using the rest.
 */
#include "support/sandbox.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <random>

namespace ravlo::test {
namespace {

// Key files of make-keys.sh, made once per test process.
const std::string& keysDir() {
  static TempDir* dir = new TempDir();
  // The initializer runs once even when several threads call, so a failed script is reported then
  // and not on later calls.
  static const std::string path = [] {
    ProgramResult made = RunProgram(
        {.path = "/bin/bash",
         .args = {SourceDir() + "/scripts/make-keys.sh", dir->path()},
         .env = {{"PATH", "/usr/bin:/bin"}}});
    if (made.exit_code != 0) ADD_FAILURE() << "make-keys.sh: " << made.err;
    return dir->path();
  }();
  return path;
}

}  // namespace

std::string SandboxPath() { return RAVLO_SANDBOX_EXE; }
std::string AppPath() { return RAVLO_APP_EXE; }
std::string AppByIdPath() { return RAVLO_APP_BYID_EXE; }

std::string RandomToken() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::random_device rd;
  std::string token;
  // The alphabet has 26 letters and 6 digits, so the remainder, 0 to 31, reaches each of them but
  // not the terminating null at index 32.
  for (int i = 0; i < 32; ++i) token += kAlphabet[rd() % 32];
  return token;
}

Sandbox::Sandbox(SandboxOptions options)
    : dir_(std::make_unique<TempDir>()), token_(RandomToken()) {
  const Pki& pki = SharedPki();
  stderr_file_ = dir_->path() + "/sandbox.err";
  std::vector<std::string> args = {
      "--address", "127.0.0.1", "--port", "0", "--cert", pki.file("server.pem"),
      "--key", pki.file("server.key"),
      // Ends the server should this test process die without stopping it.
      "--watch-stdin"};
  if (!options.seed_file.empty()) {
    args.insert(args.end(), {"--seed", options.seed_file});
  }
  if (options.users > 0) {
    args.insert(args.end(), {"--users", std::to_string(options.users)});
  }
  if (!options.script_file.empty()) {
    args.insert(args.end(), {"--script", options.script_file});
  }
  if (options.log) args.push_back("--log");
  if (options.log_entries > 0) {
    args.insert(args.end(),
                {"--log-entries", std::to_string(options.log_entries)});
  }
  Environment env;
  if (options.token_in_file) {
    args.insert(args.end(),
                {"--token-file", dir_->write("token", token_ + "\n")});
  } else {
    env["RAVLO_SANDBOX_TOKEN"] = token_;
  }
  if (!process_.Start(SandboxPath(), args, env, stderr_file_)) {
    ADD_FAILURE() << "cannot start " << SandboxPath();
    return;
  }
  const std::string ready = "listening on ";
  // Only a bound on a hang: a large seed read under a sanitizer on a loaded
  // machine can take tens of seconds.
  auto line = process_.WaitForLine(ready, std::chrono::seconds(60));
  if (!line) {
    // Stopping first lets the server finish writing its standard error before the file is read for
    // the message.
    process_.Stop();
    ADD_FAILURE() << "the sandbox did not become ready: "
                  << ReadFile(stderr_file_);
    return;
  }
  url_ = line->substr(ready.size());
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

Sandbox::~Sandbox() { Stop(); }

// A repeated call, such as the destructor's after an explicit one, just reads the file again. A
// server that needed SIGKILL has exit code -1 and so fails the expectation.
std::string Sandbox::Stop() {
  if (!process_.running()) return ReadFile(stderr_file_);
  ProgramResult stopped = process_.Stop();
  EXPECT_EQ(stopped.exit_code, 0) << "the sandbox did not stop cleanly";
  return ReadFile(stderr_file_);
}

SandboxStats Sandbox::stats() const {
  SandboxStats s;
  // A stopped server gives zero counts with ok false and adds no test failure, unlike a request
  // that goes wrong.
  if (!running()) return s;
  httplib::SSLClient client("127.0.0.1", port_);
  client.set_ca_cert_path(SharedPki().file("ca.pem").c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Get("/_sandbox/stats");
  if (!res || res->status != 200) {
    ADD_FAILURE() << "cannot read the sandbox's stats";
    return s;
  }
  // The false argument turns exceptions off: a malformed body comes back as a discarded value,
  // tested next.
  auto j = nlohmann::json::parse(res->body, nullptr, false);
  if (j.is_discarded()) {
    ADD_FAILURE() << "the sandbox's stats are not JSON";
    return s;
  }
  s.connections = j.value("connections", 0u);
  s.tls_handshakes = j.value("tls_handshakes", 0u);
  s.tls_failures = j.value("tls_failures", 0u);
  s.requests = j.value("requests", 0u);
  s.log_dropped = j.value("log_dropped", 0u);
  for (const auto& r : j.value("log", nlohmann::json::array())) {
    s.log.push_back(
        {r.value("method", ""), r.value("target", ""), r.value("status", 0)});
  }
  s.ok = true;
  return s;
}

// The url_ in it is empty if the server never became ready.
Environment Sandbox::AppEnvironment(const std::string& user_email) const {
  const std::string keys = keysDir();
  return {
      {"RAVLO_URL", url_},
      {"RAVLO_TOKEN", token_},
      {"RAVLO_USER_EMAIL", user_email},
      {"RAVLO_SSO_URL", "https://127.0.0.1:8282"},
      {"RAVLO_ORG_DOMAIN", ".brenlo.example"},
      {"RAVLO_INTERNAL_PRIVATE_KEY_FILE", keys + "/internal-private.pem"},
      {"RAVLO_INTERNAL_PUBLIC_KEY_FILE", keys + "/internal-public.pem"},
      {"RAVLO_EXTERNAL_PUBLIC_KEY_FILE", keys + "/external-public.pem"},
      {"SSL_CERT_FILE", SharedPki().file("ca.pem")},
  };
}

}  // namespace ravlo::test
