#include "support/https_peer.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "support/pki.hpp"

namespace ravlo::test {
namespace {

// Returns a listening socket and stores its port, or reports a test failure and returns -1 with
// *port untouched.
int listenLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one; getsockname then tells which.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ADD_FAILURE() << "cannot listen on loopback";
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Where a request's head ends and how long its body is; npos while the head
// is incomplete.
std::size_t requestLength(const std::string& bytes) {
  std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return std::string::npos;
  std::size_t length = 0;
  // Skips the request line. For "POST / HTTP/1.1", "Content-Length: 2" and the body "{}", the
  // head's end is found at 34 and the result is 34 + 4 + 2 = 40. Without a Content-Length the body
  // counts as empty.
  std::size_t pos = bytes.find("\r\n") + 2;
  while (pos < end) {
    std::size_t eol = bytes.find("\r\n", pos);
    std::string line = bytes.substr(pos, eol - pos);
    if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) {
      length = std::strtoul(line.c_str() + 15, nullptr, 10);
    }
    pos = eol + 2;
  }
  return end + 4 + length;
}

}  // namespace

HttpsPeer::HttpsPeer(const std::function<void(httplib::Server&)>& routes,
                     const std::string& cert)
    : server_(SharedPki().file(cert + ".pem").c_str(),
              SharedPki().file(cert + ".key").c_str()) {
  if (!server_.is_valid()) {
    ADD_FAILURE() << "cannot load " << cert << ".pem";
    return;
  }
  // Without it, a head and body written apart wait out a delayed ACK.
  server_.set_tcp_nodelay(true);
  server_.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mu_);
        // A connection kept alive sends all its requests from one client port, so the size of this
        // set counts connections, not requests.
        clientPorts_.insert(req.remote_port);
        // Unhandled passes the request on to the routes.
        return httplib::Server::HandlerResponse::Unhandled;
      });
  routes(server_);
  // Bound and listening on return: connections queue until the loop runs.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    ADD_FAILURE() << "cannot bind the HTTPS peer";
    return;
  }
  thread_ = std::thread([this] {
    server_.listen_after_bind();
    // Lets the wait below end even if the loop returns at once and is never seen running.
    ended_ = true;
  });
  // stop() only reaches a server whose loop runs.
  while (!server_.is_running() && !ended_) std::this_thread::yield();
}

HttpsPeer::~HttpsPeer() {
  server_.stop();
  // There is no thread when the constructor gave up early.
  if (thread_.joinable()) thread_.join();
}

std::string HttpsPeer::url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) +
         std::string(path);
}

int HttpsPeer::connections() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(clientPorts_.size());
}

Reply& Reply::Send(std::string bytes) {
  steps_.push_back({Step::kSend, std::move(bytes)});
  return *this;
}

Reply& Reply::Pause(std::chrono::milliseconds how_long) {
  steps_.push_back({Step::kPause, {}, how_long});
  return *this;
}

Reply& Reply::Hang() {
  steps_.push_back({Step::kHang, {}});
  return *this;
}

Reply& Reply::Close(bool notify) {
  steps_.push_back({Step::kClose, {}, {}, notify});
  return *this;
}

// Sends only the first `bytes` bytes of an answer and then closes; a count beyond its end sends it
// whole.
Reply Reply::CutAfter(const std::string& answer, std::size_t bytes,
                      bool notify) {
  Reply r;
  r.Send(answer.substr(0, bytes)).Close(notify);
  return r;
}

RawTlsPeer::RawTlsPeer(std::string response, std::string cert)
    : RawTlsPeer([response](const std::string&) { return Reply(response); },
                 std::move(cert), false) {}

RawTlsPeer::RawTlsPeer(Responder respond, std::string cert)
    : RawTlsPeer(std::move(respond), std::move(cert), false) {}

// Without a responder the acceptor gets an empty Serve: connections are accepted and held open,
// but the TLS handshake is never answered.
RawTlsPeer::RawTlsPeer(Silent) : RawTlsPeer(Responder(), "server", true) {}

LoopbackAcceptor::LoopbackAcceptor(Serve serve) : serve_(std::move(serve)) {
  listenFd_ = listenLoopback(&port_);
  if (listenFd_ >= 0) thread_ = std::thread([this] { Run(); });
}

// The order matters. The accepting thread ends first, so no client or server thread is added
// afterwards; shutting the clients down wakes their threads; and descriptors are closed only after
// the joins, so that no thread can touch a reused number. A second call finds nothing left to do.
void LoopbackAcceptor::Stop() {
  stop_ = true;
  // shutdown() wakes a thread blocked in accept() or read() on the socket.
  if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(mu_);
    for (int fd : clients_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : servers_) t.join();
  servers_.clear();
  for (int fd : clients_) close(fd);
  clients_.clear();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

void LoopbackAcceptor::Run() {
  while (!stop_) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    ++accepted_;
    std::lock_guard lock(mu_);
    clients_.push_back(fd);
    if (stop_) shutdown(fd, SHUT_RDWR);
    // Runs outside this thread, so a slow connection does not hold up the next accept.
    if (serve_) servers_.emplace_back([this, fd] { serve_(fd); });
  }
}

RawTlsPeer::RawTlsPeer(Responder respond, std::string cert, bool silent)
    : respond_(std::move(respond)) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr ||
      SSL_CTX_use_certificate_chain_file(
          ctx, SharedPki().file(cert + ".pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, SharedPki().file(cert + ".key").c_str(),
                                  SSL_FILETYPE_PEM) != 1) {
    ADD_FAILURE() << "cannot set up the raw TLS peer with " << cert;
  }
  ctx_ = ctx;
  // Created last, because a connection may call Serve at once, and that needs ctx_ and respond_.
  acceptor_ = std::make_unique<LoopbackAcceptor>(
      silent ? LoopbackAcceptor::Serve() : [this](int fd) { Serve(fd); });
}

RawTlsPeer::~RawTlsPeer() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock, so that a thread in Play cannot check stop_ and then miss the
    // notification. Hanging replies must be woken before acceptor_->Stop() joins their threads,
    // and the context is freed only once none uses it.
    stop_ = true;
  }
  stopped_.notify_all();
  acceptor_->Stop();
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string RawTlsPeer::url(std::string_view path,
                            std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port()) +
         std::string(path);
}

std::vector<std::string> RawTlsPeer::requests() const {
  // Connection threads append while the test reads, so the caller gets a copy.
  std::lock_guard lock(mu_);
  return requests_;
}

// Carries out the steps in order. True means that the connection stays open for another request;
// false means that it was closed, a write failed or the peer is stopping.
bool RawTlsPeer::Play(void* handle, int fd, const Reply& reply) {
  SSL* ssl = static_cast<SSL*>(handle);
  for (const Reply::Step& step : reply.steps()) {
    switch (step.kind) {
      case Reply::Step::kSend:
        // SSL_write has no positive count to return for zero bytes, so an empty send would look
        // like a failure.
        if (!step.bytes.empty() &&
            SSL_write(ssl, step.bytes.data(),
                      static_cast<int>(step.bytes.size())) <= 0) {
          return false;
        }
        break;
      case Reply::Step::kPause:
      case Reply::Step::kHang: {
        // Waiting on the condition instead of sleeping lets the destructor cut a pause short, and
        // the lock is free meanwhile.
        std::unique_lock lock(mu_);
        if (step.kind == Reply::Step::kHang) {
          stopped_.wait(lock, [this] { return stop_.load(); });
        } else {
          stopped_.wait_for(lock, step.pause, [this] { return stop_.load(); });
        }
        if (stop_) return false;
        break;
      }
      case Reply::Step::kClose:
        // Without this close_notify the client sees the TCP stream end with no TLS goodbye, which
        // is how it can tell a cut from a proper end.
        if (step.notify) SSL_shutdown(ssl);
        shutdown(fd, SHUT_RDWR);
        return false;
    }
  }
  return true;
}

void RawTlsPeer::Serve(int fd) {
  constexpr int kGiveUpMs = 5000;
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string bytes;
    char buf[16 * 1024];
    for (;;) {
      // Requests already buffered are answered before more is read, so several arriving together
      // are served in turn.
      std::size_t n = requestLength(bytes);
      if (n != std::string::npos && n <= bytes.size()) {
        std::string request = bytes.substr(0, n);
        bytes.erase(0, n);
        {
          std::lock_guard lock(mu_);
          // Recorded before the reply is played, so a client that has its answer will find the
          // request in requests().
          requests_.push_back(request);
        }
        // Called without the lock and from each connection's own thread, so a responder that keeps
        // state has to guard it.
        if (!Play(ssl, fd, respond_(request))) break;
        continue;
      }
      // Bytes that OpenSSL has already decrypted are invisible to poll(), which could then wait
      // for data that is in hand.
      if (SSL_pending(ssl) == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kGiveUpMs) == 0) {
          if (bytes.empty()) continue;  // an idle connection may stay
          // Part of a request came and then nothing for 5 s: counted, and the connection dropped.
          ++incomplete_;
          break;
        }
      }
      int got = SSL_read(ssl, buf, sizeof buf);
      if (got <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(got));
    }
  }
  SSL_free(ssl);
  ERR_clear_error();
  // SSL_free leaves a descriptor given by SSL_set_fd open, so this is what ends the connection for
  // the client before Stop closes it.
  shutdown(fd, SHUT_RDWR);
}

// The acceptor's thread may enter Serve before this constructor returns, so the members Serve uses
// must be initialized before acceptor_.
TunnelProxy::TunnelProxy()
    : acceptor_(
          std::make_unique<LoopbackAcceptor>([this](int fd) { Serve(fd); })) {}

std::string TunnelProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

std::vector<std::string> TunnelProxy::targets() const {
  std::lock_guard lock(mu_);
  return targets_;
}

std::vector<std::string> TunnelProxy::heads() const {
  std::lock_guard lock(mu_);
  return heads_;
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished reader
    // into an error instead of a SIGPIPE that would kill the test program.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
  char buf[16 * 1024];
  pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    if (poll(p, 2, -1) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors show up in revents too; recv() then returns 0 or less and ends the
      // relay.
      if (p[i].revents == 0) continue;
      ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !writeAll(p[1 - i].fd, std::string_view(buf, n))) return;
    }
  }
}

}  // namespace

void TunnelProxy::Serve(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  std::string line = head.substr(0, head.find("\r\n"));
  std::string target;
  if (line.starts_with("CONNECT ")) {
    // "CONNECT localhost:8443 HTTP/1.1" gives "localhost:8443", from position 8 up to the next
    // space. Any other method leaves the target empty and gets the 405 below.
    target = line.substr(8, line.find(' ', 8) - 8);
  }
  {
    std::lock_guard lock(mu_);
    heads_.push_back(head);
    if (!target.empty()) targets_.push_back(target);
  }
  std::size_t colon = target.rfind(':');
  if (target.empty() || colon == std::string::npos) {
    writeAll(fd,
             "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  int up = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The target's host name is ignored and only its port is used, so a made-up name still reaches a
  // peer on this machine.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port =
      htons(static_cast<uint16_t>(std::atoi(target.c_str() + colon + 1)));
  if (up < 0 || connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    writeAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    if (up >= 0) close(up);
    return;
  }
  // The client starts its own TLS only after this answer, so it has to go out before any relaying.
  if (writeAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    relay(fd, up);
  }
  close(up);
}

// The port is free again on return, so another process can take it first; Daemon::Start retries
// for that reason. Gives -1 when listening failed.
int PickFreePort() {
  int port = -1;
  int fd = listenLoopback(&port);
  if (fd >= 0) close(fd);
  return port;
}

// Probes by connecting, about every 20 ms, so the listener sees one extra connection that closes
// at once. A timeout of 0 returns false without a try.
bool WaitForPort(int port, int timeoutMs) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    if (up) return true;
    poll(nullptr, 0, 20);
  }
  return false;
}

}  // namespace ravlo::test
