// What the transport does to each TLS context libcurl makes: the trust store,
// and a clock on the handshake (libcurl times TCP and TLS only together).
#pragma once

#include <chrono>

namespace ravlo::internal {

class TrustStore;

// When the latest TLS handshake on a curl handle's connections began.
// Written from inside OpenSSL on the thread that drives the handle.
struct HandshakeClock {
  std::chrono::steady_clock::time_point started{};
};

// `sslCtx` is the SSL_CTX libcurl passes to CURLOPT_SSL_CTX_FUNCTION. The
// clock must outlive the connections of the handle it belongs to.
[[nodiscard]] bool SetUpTlsContext(void* sslCtx, TrustStore& trust,
                                   HandshakeClock& clock);

}  // namespace ravlo::internal
