#include "internal/transport/tls_context.hpp"

#include <openssl/ssl.h>

#include "internal/transport/trust_store.hpp"

namespace ravlo::internal {
namespace {

int ClockIndex() {
  static const int index =
      SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void OnTlsInfo(const SSL* ssl, int where, int /*ret*/) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  auto* clock = static_cast<HandshakeClock*>(
      SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ClockIndex()));
  if (clock != nullptr) clock->started = std::chrono::steady_clock::now();
}

}  // namespace

bool SetUpTlsContext(void* sslCtx, TrustStore& trust, HandshakeClock& clock) {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  if (!InstallTrust(trust, ctx)) return false;
  if (ClockIndex() < 0 || SSL_CTX_set_ex_data(ctx, ClockIndex(), &clock) != 1) {
    return false;
  }
  SSL_CTX_set_info_callback(ctx, &OnTlsInfo);
  return true;
}

}  // namespace ravlo::internal
