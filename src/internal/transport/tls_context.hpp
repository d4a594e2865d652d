// What the transport does to each TLS context libcurl makes: the trust store,
// a clock on the handshake (libcurl times TCP and TLS only together), and
// the rule that only a subjectAltName names the host.
#pragma once

#include <chrono>
#include <string>

namespace ravlo::internal {

class TrustStore;

// What the TLS callbacks of one curl handle's connections report. Written
// from inside OpenSSL on the thread that drives the handle.
struct TlsWatch {
  // When the latest handshake began.
  std::chrono::steady_clock::time_point started{};
  // Why our own rules failed the latest verification; empty when they did
  // not. The exchange clears it before each transfer.
  std::string failure;
  // What the chains are verified against; set by SetUpTlsContext.
  TrustStore* trust = nullptr;
};

// `sslCtx` is the SSL_CTX libcurl passes to CURLOPT_SSL_CTX_FUNCTION. The
// watch must outlive the connections of the handle it belongs to, the store
// every connection.
//
// A certificate chain is verified against `trust`; its leaf must then carry
// a DNS or IP subjectAltName. libcurl matches the host after the handshake
// with its own code, against those names, and falls back to the Common Name
// only when there are none: refusing such a leaf here leaves the
// subjectAltName as the only thing the host is matched against.
[[nodiscard]] bool SetUpTlsContext(void* sslCtx, TrustStore& trust,
                                   TlsWatch& watch);

}  // namespace ravlo::internal
