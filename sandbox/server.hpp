// A small HTTPS/1.1 server: one thread per connection, keep-alive, and a
// count of what it saw. It writes answers byte for byte as the handler
// describes them, faults included.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "http.hpp"
#include "json.hpp"

namespace sandbox {

struct Counts {
  std::uint64_t connections = 0;     // accepted TCP connections
  std::uint64_t tls_handshakes = 0;  // completed TLS handshakes
  std::uint64_t tls_failures = 0;    // handshakes that failed
  std::uint64_t requests = 0;        // requests read
};

class Server {
 public:
  // `handle` answers every request but those under /_sandbox/.
  using Handler = std::function<Response(const Request&)>;
  // `log`: one line per request on standard error; the stats keep the
  // latest `log_entries` requests.
  Server(SSL_CTX* ctx, Handler handle, bool log, std::size_t log_entries);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; returns the port (useful when `port` is 0).
  [[nodiscard]] std::expected<int, std::string> Listen(
      const std::string& address, int port);
  // Accepts until Stop() is called; then closes every connection and joins
  // their threads.
  void Run();
  // Safe to call from any thread, once or more.
  void Stop();

  // Counts without the connections that asked for /_sandbox/ themselves, so
  // that reading the counts does not change them.
  [[nodiscard]] Counts counts() const;
  // The counts and the request log as JSON, for GET /_sandbox/stats.
  [[nodiscard]] Json Stats() const;

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    bool done = false;
  };
  void Serve(std::uint64_t id, int fd);
  // Reads one request; false when the connection is to end.
  bool ReadRequest(SSL* ssl, std::string& buffer, Request& request);
  // Writes the answer; false when the connection is to end.
  bool Answer(SSL* ssl, const Request& request, Response response);
  void Log(const Request& request, const Response& response);
  void JoinFinished();
  // Waits up to `ms`, or less if the server stops; false if it stopped.
  bool Pause(int ms);

  SSL_CTX* ctx_;
  Handler handle_;
  bool log_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // a pipe that interrupts the accept loop
  std::atomic<bool> stopping_{false};

  mutable std::mutex mu_;
  std::condition_variable stopped_;
  std::map<std::uint64_t, Connection> connections_;
  std::uint64_t next_id_ = 0;
  Counts counts_;
  Counts control_;  // the part of counts_ due to /_sandbox/ connections
  struct LogEntry {
    std::string method;
    std::string target;
    int status;
  };
  // The latest requests of the run, at most log_limit_, so that a long
  // benchmark's server stays small; the counts hold the rest.
  std::deque<LogEntry> log_entries_;
  std::size_t log_limit_;
  std::uint64_t log_dropped_ = 0;
};

// A TLS context for a server certificate chain and its key; offers only
// http/1.1 in ALPN.
[[nodiscard]] std::expected<SSL_CTX*, std::string> MakeTlsContext(
    const std::string& cert_file, const std::string& key_file);

}  // namespace sandbox
