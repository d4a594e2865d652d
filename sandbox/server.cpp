/*
 * Accepts TLS connections and serves each on its own thread until told to stop. Listen() must
 * succeed before Run(), which accepts, registers the connection and starts Serve(); that thread
 * reads requests, gets answers from the handler or the built-in stats, and writes them with any
 * delay or fault they ask for. The connection table, counters and log are shared under mu_. Stop()
 * only wakes the threads; Run() joins them, and for that it must not hold mu_, which they need to
 * finish.
 */
#include "server.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sandbox {
namespace {

// Idle keep-alive connections and stalled peers are let go after this.
constexpr int kSocketTimeoutSeconds = 60;

enum class After { kKeep, kClose, kAbort };

// Empty input is answered here because SSL_write has no defined result for zero bytes. A short
// count is treated as failure.
bool WriteAll(SSL* ssl, std::string_view bytes) {
  if (bytes.empty()) return true;
  return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) ==
         static_cast<int>(bytes.size());
}

void SetTimeouts(int fd) {
  timeval tv{kSocketTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// HTTP/1.0 closes unless the client asks for keep-alive; later versions stay open unless it asks
// for close.
bool WantsClose(const Request& request) {
  auto c = request.header("Connection");
  if (c && AsciiLower(*c) == "close") return true;
  if (request.version == "HTTP/1.0") {
    return !(c && AsciiLower(*c) == "keep-alive");
  }
  return false;
}

int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outlen,
               const unsigned char* in, unsigned int inlen, void*) {
  // ALPN wire form: a length byte, then the name. It is static because `out` may point into it
  // after the callback returns.
  static const unsigned char kHttp11[] = {8,   'h', 't', 't', 'p',
                                          '/', '1', '.', '1'};
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, outlen, kHttp11, sizeof kHttp11, in,
                            inlen) == OPENSSL_NPN_NEGOTIATED) {
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
  }
  // Without a common protocol the handshake goes on with no ALPN answer.
  return SSL_TLSEXT_ERR_NOACK;
}

// Takes the oldest error from this thread's OpenSSL queue, so it has to run on the thread where
// the call failed.
std::string TlsError(const char* what) {
  char buf[256];
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

}  // namespace

// On success the caller owns the context; on failure it is freed here.
std::expected<SSL_CTX*, std::string> MakeTlsContext(
    const std::string& cert_file, const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) return std::unexpected(TlsError("TLS context"));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1) {
    SSL_CTX_free(ctx);
    return std::unexpected(TlsError("--cert"));
  }
  // The second test catches a readable key that does not belong to the certificate loaded above,
  // so the certificate must come first.
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) !=
          1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    SSL_CTX_free(ctx);
    return std::unexpected(TlsError("--key"));
  }
  SSL_CTX_set_alpn_select_cb(ctx, SelectAlpn, nullptr);
  return ctx;
}

Server::Server(SSL_CTX* ctx, Handler handle, bool log, std::size_t log_entries)
    : ctx_(ctx),
      handle_(std::move(handle)),
      log_(log),
      log_limit_(log_entries) {
  // With no pipe, poll() ignores the negative descriptor and Run() notices a stop at its next
  // timeout, within about a second.
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

// Joins no threads, so Run() must have returned first: destroying a std::thread that is still
// joinable ends the process.
Server::~Server() {
  Stop();
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

std::expected<int, std::string> Server::Listen(const std::string& address,
                                               int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
      rc != 0) {
    return std::unexpected("--address " + address + ": " + gai_strerror(rc));
  }
  std::string error = "no address";
  // The first address that can be both bound and listened on wins; the error reported is that of
  // the last failed bind or listen.
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 512) == 0) {
      listen_fd_ = fd;
      break;
    }
    // Read before close(), which may overwrite errno.
    error = std::strerror(errno);
    close(fd);
  }
  freeaddrinfo(found);
  if (listen_fd_ < 0) return std::unexpected("cannot listen: " + error);
  // For port 0 the kernel picks the port, so it is read back from the socket.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  if (bound.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

void Server::Run() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The timeout lets finished threads be joined even while no new client arrives.
    int ready = poll(fds, 2, 1000);
    JoinFinished();
    if (ready <= 0 || stopping_ || (fds[1].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    SetTimeouts(fd);
    // Without this the first answer on a connection waits for the client's
    // delayed ACK of the TLS session tickets (Nagle): ~40 ms per connection.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mu_);
    // Stop() sets the flag under the same lock. Either it finds this connection in the table and
    // shuts it down, or the flag is seen here; without this check a late connection could be
    // missed and hold up the final join.
    if (stopping_) {
      close(fd);
      break;
    }
    ++counts_.connections;
    std::uint64_t id = next_id_++;
    Connection& c = connections_[id];
    c.fd = fd;
    // Started with mu_ held, so Serve() cannot mark the entry done before its thread handle is
    // stored.
    c.thread = std::thread(&Server::Serve, this, id, fd);
  }
  Stop();
  // The handles are moved out first, as joining under mu_ would deadlock with threads that need it
  // to finish.
  std::vector<std::thread> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, c] : connections_) all.push_back(std::move(c.thread));
    connections_.clear();
  }
  for (auto& t : all) t.join();
}

void Server::Stop() {
  std::lock_guard lock(mu_);
  // Only the first call writes to the pipe. The byte is not read back, so the pipe stays readable.
  if (!stopping_.exchange(true) && wake_[1] >= 0) {
    (void)!write(wake_[1], "x", 1);
  }
  for (auto& [id, c] : connections_) {
    // shutdown() ends blocked reads and writes but leaves the descriptor open, as its serving
    // thread closes it.
    if (c.fd >= 0) shutdown(c.fd, SHUT_RDWR);
  }
  stopped_.notify_all();
}

void Server::JoinFinished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mu_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Serve() sets this as its last step, so the join below waits only briefly.
      if (it->second.done) {
        finished.push_back(std::move(it->second.thread));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& t : finished) t.join();
}

bool Server::Pause(int ms) {
  std::unique_lock lock(mu_);
  // wait_for() returns the predicate's value, so running out the full time gives true.
  return !stopped_.wait_for(lock, std::chrono::milliseconds(ms),
                            [this] { return stopping_.load(); });
}

void Server::Serve(std::uint64_t id, int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  bool tls = SSL_accept(ssl) == 1;
  {
    std::lock_guard lock(mu_);
    ++(tls ? counts_.tls_handshakes : counts_.tls_failures);
  }
  After after = tls ? After::kKeep : After::kAbort;
  bool control = false;
  // Outlives a single request because one read may bring the start of the next.
  std::string buffer;
  while (after == After::kKeep) {
    Request request;
    if (!ReadRequest(ssl, buffer, request)) {
      after = After::kClose;
      break;
    }
    bool is_control = request.path().starts_with("/_sandbox/");
    Response response;
    {
      std::lock_guard lock(mu_);
      ++counts_.requests;
      if (is_control) {
        ++control_.requests;
        // A connection moves to the control counts at its first /_sandbox/ request, and only once;
        // its requests are counted singly.
        if (!control) {
          control = true;
          ++control_.connections;
          ++control_.tls_handshakes;
        }
      }
    }
    if (is_control) {
      response = request.path() == "/_sandbox/stats"
                     ? JsonResponse(200, Stats())
                     : JsonResponse(404, Json{{"message", "Not found"}});
    } else {
      // Called without mu_ and from many connection threads at once, so the handler must do its
      // own locking.
      response = handle_(request);
      // Logged before any delay or fault, so answers that are cut off still appear.
      Log(request, response);
    }
    if (WantsClose(request)) response.close = true;
    if (response.delay_ms > 0 && !Pause(response.delay_ms)) {
      after = After::kAbort;
      break;
    }
    // Compression comes before the head, which needs the size of the bytes to be sent.
    std::string body = response.body;
    if (response.gzip) {
      body = Gzip(body);
      response.headers.emplace_back("Content-Encoding", "gzip");
    }
    std::string head = SerializeHead(response, body.size());
    if (response.fault == Fault::kDrop) {
      after = After::kAbort;
    } else if (response.fault == Fault::kTruncate) {
      // The head was built for the full size: of a 1001-byte body, 500 bytes follow.
      WriteAll(ssl, head + body.substr(0, body.size() / 2));
      after = After::kAbort;
    } else if (!WriteAll(ssl, head + body)) {
      after = After::kAbort;
    } else if (response.close) {
      after = After::kClose;
    }
  }
  // A cut connection ends without close_notify, as a crashed server's would.
  if (after == After::kClose) SSL_shutdown(ssl);
  SSL_free(ssl);
  std::lock_guard lock(mu_);
  // Closing and clearing the entry happen under one lock, so Stop() cannot shut down a descriptor
  // number that was already reused.
  close(fd);
  // Run() drops the entries of the threads it joins when it stops.
  if (auto it = connections_.find(id); it != connections_.end()) {
    it->second.fd = -1;
    it->second.done = true;
  }
}

bool Server::ReadRequest(SSL* ssl, std::string& buffer, Request& request) {
  bool continued = false;
  for (;;) {
    Parsed parsed = ParseRequest(buffer);
    if (parsed.state == ParseState::kDone) {
      // Only the parsed bytes go; a pipelined request behind them stays for the next call.
      buffer.erase(0, parsed.consumed);
      request = std::move(parsed.request);
      return true;
    }
    if (parsed.state == ParseState::kBad) {
      Response bad = JsonResponse(400, Json{{"message", "Bad request"}});
      bad.close = true;
      WriteAll(ssl, SerializeHead(bad, bad.body.size()) + bad.body);
      return false;
    }
    // The flag limits the interim answer to one per request, though the buffer is parsed again
    // after every read.
    if (parsed.expects_continue && !continued) {
      auto expect = parsed.request.header("Expect");
      if (expect && AsciiLower(*expect) == "100-continue") {
        if (!WriteAll(ssl, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
      }
      continued = true;
    }
    char chunk[16384];
    int n = SSL_read(ssl, chunk, sizeof chunk);
    // Covers a closed peer, an error and a timeout alike.
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void Server::Log(const Request& request, const Response& response) {
  std::lock_guard lock(mu_);
  log_entries_.push_back({request.method, request.target, response.status});
  // A limit of 0 keeps no entries and counts every request as dropped.
  while (log_entries_.size() > log_limit_) {
    log_entries_.pop_front();
    ++log_dropped_;
  }
  // Targets carry search terms and identifiers, never credentials; headers
  // and bodies are left out because they may hold the token or keys.
  if (log_) {
    std::fprintf(stderr, "ravlo-sandbox: %s %s -> %d\n", request.method.c_str(),
                 request.target.c_str(), response.status);
  }
}

Counts Server::counts() const {
  std::lock_guard lock(mu_);
  // With 5 connections, one of them control, this reports 4. Failures need no correction, since a
  // control connection has completed its handshake.
  return {counts_.connections - control_.connections,
          counts_.tls_handshakes - control_.tls_handshakes,
          counts_.tls_failures, counts_.requests - control_.requests};
}

Json Server::Stats() const {
  // Must come before the lock: counts() takes mu_ itself, and the mutex is not recursive. A
  // request in between may show in the log but not in the counts.
  Counts c = counts();
  std::lock_guard lock(mu_);
  Json log = Json::array();
  for (const LogEntry& e : log_entries_) {
    log.push_back(
        Json{{"method", e.method}, {"target", e.target}, {"status", e.status}});
  }
  return Json{
      {"connections", c.connections},   {"tls_handshakes", c.tls_handshakes},
      {"tls_failures", c.tls_failures}, {"requests", c.requests},
      {"log", std::move(log)},          {"log_dropped", log_dropped_}};
}

}  // namespace sandbox
