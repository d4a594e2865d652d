// nghttpx as an HTTP/2 front end: h2 over TLS to the client, HTTP/1.1 over
// TLS to a backend on loopback, both with the shared throwaway certificate.
#pragma once

#include <string>

#include "support/daemon.hpp"

namespace ravlo::test {

// Starts `front` before the backend at `backendPort`, logging to `logDir`
// (error.log, and access.log with one `accessFormat` line per request).
// False when it did not become ready.
[[nodiscard]] bool StartHttp2Front(Daemon& front, int backendPort,
                                   const std::string& logDir,
                                   const std::string& accessFormat);

}  // namespace ravlo::test
