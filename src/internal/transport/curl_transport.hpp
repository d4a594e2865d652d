// The libcurl transport's limits, adjustable for tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "internal/transport/transport.hpp"

namespace ravlo::internal {

struct CurlLimits {
  // TCP connect, through a proxy's tunnel included.
  std::chrono::milliseconds connect{30'000};
  // From the first TLS handshake message to the end of the handshake.
  std::chrono::milliseconds tlsHandshake{10'000};
  // Decoded body; larger bodies fail instead of exhausting memory.
  std::size_t maxBodyBytes = std::size_t{256} << 20;
  // What the decoded bodies of all the transport's answers in flight may
  // hold together (answer_budget.hpp); 0 is no limit.
  std::size_t answerBudget = std::size_t{256} << 20;
};

// What a caller gives in place of the environment; empty: the environment's.
struct TransportSources {
  std::string trustFile;  // for SSL_CERT_FILE and SSL_CERT_DIR
  std::string proxy;      // for HTTPS_PROXY and https_proxy
};

// Reads HTTPS_PROXY/https_proxy, NO_PROXY/no_proxy, SSL_CERT_FILE and
// SSL_CERT_DIR once, now.
[[nodiscard]] std::unique_ptr<Transport> NewCurlTransport(
    const CurlLimits& limits);
[[nodiscard]] std::unique_ptr<Transport> NewCurlTransport(
    const CurlLimits& limits, const TransportSources& sources);

}  // namespace ravlo::internal
