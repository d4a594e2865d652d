// Scripted HTTPS peers on loopback for tests, each on a free port, running in
// a thread of the test process until the object goes away. Certificates come
// from SharedPki().
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// Accepts TCP connections on 127.0.0.1:<free port> from a thread and serves
// each on a thread of its own (or, without `serve`, holds it and says
// nothing), until Stop(), which wakes every thread and joins it.
class LoopbackAcceptor {
 public:
  using Serve = std::function<void(int fd)>;
  explicit LoopbackAcceptor(Serve serve);
  ~LoopbackAcceptor() { Stop(); }
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;
  void Stop();

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] int accepted() const { return accepted_.load(); }

 private:
  void Run();

  Serve serve_;
  int listenFd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::mutex mu_;
  std::vector<int> clients_;          // open connections, under mu_
  std::vector<std::thread> servers_;  // one per connection, under mu_
};

// What a RawTlsPeer does once it has read a request, step by step: a plain
// answer is one Send, and a hostile one sends pieces, pauses, hangs, or ends
// the connection at any byte, with or without a TLS close_notify.
class Reply {
 public:
  Reply() = default;
  // The whole answer at once, the connection kept open.
  Reply(std::string bytes) { Send(std::move(bytes)); }  // NOLINT: implicit
  Reply(const char* bytes) : Reply(std::string(bytes)) {}

  Reply& Send(std::string bytes);
  Reply& Pause(std::chrono::milliseconds how_long);
  // Says nothing more until the peer goes away.
  Reply& Hang();
  // Ends the connection: TLS close_notify first, or (`notify` false) the TCP
  // connection closed without it.
  Reply& Close(bool notify = true);

  // `answer` cut after `bytes` bytes, then the connection closed.
  [[nodiscard]] static Reply CutAfter(const std::string& answer,
                                      std::size_t bytes, bool notify = true);

  struct Step {
    enum Kind { kSend, kPause, kHang, kClose } kind;
    std::string bytes;
    std::chrono::milliseconds pause{0};
    bool notify = true;
  };
  [[nodiscard]] const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// A bare TLS acceptor (OpenSSL, no ALPN so HTTP/1.1) that keeps the exact
// bytes of every request and answers each with `response` (or the Reply that
// `respond` makes of the request), on the same connection as long as the
// client keeps it and the reply does not end it. `cert` names a key pair of
// SharedPki(). A request that stops arriving for five seconds is given up:
// the connection is closed, so a client that never finishes sending fails
// instead of hanging the test.
class RawTlsPeer {
 public:
  using Responder = std::function<Reply(const std::string& request)>;
  explicit RawTlsPeer(std::string response, std::string cert = "server");
  explicit RawTlsPeer(Responder respond, std::string cert = "server");
  // Accepts TCP connections and never says a word: a TLS handshake that
  // never ends.
  struct Silent {};
  explicit RawTlsPeer(Silent);
  ~RawTlsPeer();
  RawTlsPeer(const RawTlsPeer&) = delete;
  RawTlsPeer& operator=(const RawTlsPeer&) = delete;

  [[nodiscard]] int port() const { return acceptor_->port(); }
  [[nodiscard]] std::string url(std::string_view path = "",
                                std::string_view host = "127.0.0.1") const;
  // Each request as received: head and body.
  [[nodiscard]] std::vector<std::string> requests() const;
  // How many requests were given up before their end arrived.
  [[nodiscard]] int incomplete() const { return incomplete_.load(); }
  // TCP connections accepted so far.
  [[nodiscard]] int connections() const { return acceptor_->accepted(); }

 private:
  RawTlsPeer(Responder respond, std::string cert, bool silent);
  void Serve(int fd);
  // False when the connection must end.
  bool Play(void* ssl, int fd, const Reply& reply);

  Responder respond_;
  std::atomic<bool> stop_{false};
  std::atomic<int> incomplete_{0};
  void* ctx_ = nullptr;  // SSL_CTX
  mutable std::mutex mu_;
  std::condition_variable stopped_;  // with mu_, for pauses and hangs
  std::vector<std::string> requests_;
  std::unique_ptr<LoopbackAcceptor> acceptor_;  // last: it uses the rest
};

// A plain HTTP proxy on 127.0.0.1 that records the target of each CONNECT
// and tunnels it to that port on 127.0.0.1, whatever host was named (so
// host names need no DNS); any other request gets a 405.
class TunnelProxy {
 public:
  TunnelProxy();
  ~TunnelProxy() { acceptor_->Stop(); }
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  [[nodiscard]] int port() const { return acceptor_->port(); }
  // "http://127.0.0.1:<port>"
  [[nodiscard]] std::string url() const;
  // "host:port" of each CONNECT, in order.
  [[nodiscard]] std::vector<std::string> targets() const;
  // Each request head as received, Proxy-Authorization included.
  [[nodiscard]] std::vector<std::string> heads() const;

 private:
  void Serve(int fd);

  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  std::vector<std::string> targets_;
  std::unique_ptr<LoopbackAcceptor> acceptor_;  // last: it uses the rest
};

// A free TCP port on 127.0.0.1 for a program that needs one named (the
// kernel picks it; it is released again, so a start can still lose a race:
// retry the start on failure).
[[nodiscard]] int PickFreePort();

// Waits until something accepts TCP connections on 127.0.0.1:port; false
// after `timeoutMs`.
[[nodiscard]] bool WaitForPort(int port, int timeoutMs = 10'000);

}  // namespace ravlo::test
