/*
 * Builds the nghttpx command line and leaves spawning, port choice and retries to Daemon::Start.
 */
#include "support/http2_front.hpp"

#include <string>
#include <vector>

#include "support/pki.hpp"

namespace ravlo::test {

bool StartHttp2Front(Daemon& front, int backendPort, const std::string& logDir,
                     const std::string& accessFormat) {
  const Pki& pki = SharedPki();
  // The error log serves two ends: it keeps diagnostics, and its "Listening on" line tells Start
  // that the port is open. The empty --conf keeps the system's configuration out, and sni gives
  // TLS a host name where the backend is dialed by address.
  return front.Start(
      "/usr/sbin/nghttpx",
      [&](int port) {
        return std::vector<std::string>{
            "--conf=/dev/null",
            "--single-process",
            "--workers=1",
            "--no-ocsp",
            "--frontend=127.0.0.1," + std::to_string(port),
            "--backend=127.0.0.1," + std::to_string(backendPort) +
                ";;tls;sni=localhost",
            "--cacert=" + pki.file("ca.pem"),
            "--errorlog-file=" + logDir + "/error.log",
            "--accesslog-file=" + logDir + "/access.log",
            "--accesslog-format=" + accessFormat,
            pki.file("server.key"),
            pki.file("server.pem")};
      },
      logDir + "/error.log", "Listening on");
}

}  // namespace ravlo::test
