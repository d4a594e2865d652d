// Scripted HTTPS peers on loopback for tests, each on a free port, running in
// a thread of the test process until the object goes away. Certificates come
// from SharedPki().
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ravlo::test {

// cpp-httplib's server over TLS on 127.0.0.1:<free port>, serving what
// `routes` installs. `cert` names a key pair of SharedPki(): "server",
// "other" or "rogue".
class HttpsPeer {
 public:
  explicit HttpsPeer(const std::function<void(httplib::Server&)>& routes,
                     const std::string& cert = "server");
  ~HttpsPeer();
  HttpsPeer(const HttpsPeer&) = delete;
  HttpsPeer& operator=(const HttpsPeer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // "https://<host>:<port>" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path = "",
                                std::string_view host = "127.0.0.1") const;
  // TCP connections that have carried at least one request.
  [[nodiscard]] int connections() const;

 private:
  httplib::SSLServer server_;
  int port_ = -1;
  std::atomic<bool> ended_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::set<int> clientPorts_;
};

// A bare TLS acceptor (OpenSSL, server.pem, no ALPN so HTTP/1.1) that keeps
// the exact bytes of every request and answers each with `response` (or
// what `respond` makes of the request), on the same connection as long as
// the client keeps it. With `silent`, it accepts TCP connections and never
// says a word: a TLS handshake that never ends.
class RawTlsPeer {
 public:
  using Responder = std::function<std::string(const std::string& request)>;
  explicit RawTlsPeer(std::string response, bool silent = false);
  explicit RawTlsPeer(Responder respond);
  ~RawTlsPeer();
  RawTlsPeer(const RawTlsPeer&) = delete;
  RawTlsPeer& operator=(const RawTlsPeer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path = "") const;
  // Each request as received: head and body.
  [[nodiscard]] std::vector<std::string> requests() const;
  // TCP connections accepted so far.
  [[nodiscard]] int connections() const { return accepted_.load(); }

 private:
  RawTlsPeer(Responder respond, bool silent);
  void Run();
  void Serve(int fd);

  Responder respond_;
  bool silent_ = false;
  int listenFd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  void* ctx_ = nullptr;  // SSL_CTX
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<int> clients_;          // open connections, under mu_
  std::vector<std::thread> servers_;  // one per connection
  std::vector<std::string> requests_;
};

// A free TCP port on 127.0.0.1 for a program that needs one named (the
// kernel picks it; it is released again, so a start can still lose a race:
// retry the start on failure).
[[nodiscard]] int PickFreePort();

// Waits until something accepts TCP connections on 127.0.0.1:port; false
// after `timeoutMs`.
[[nodiscard]] bool WaitForPort(int port, int timeoutMs = 10'000);

}  // namespace ravlo::test
