/*
 * Hooks two OpenSSL callbacks into a context: one stamps the start of a handshake, the other
 * replaces chain verification. Both reach the same TlsWatch, the verifier through its argument and
 * the info callback through the context's ex data. SetUpTlsContext must succeed before a handshake
 * uses the context.
 */
#include "internal/transport/tls_context.hpp"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "internal/transport/trust_store.hpp"

namespace ravlo::internal {
namespace {

int watchIndex() {
  // The static is initialized once, even with several threads, so one index serves every context;
  // a negative one means OpenSSL could not allocate it.
  static const int index =
      SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void onTlsInfo(const SSL* ssl, int where, int /*ret*/) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  auto* watch = static_cast<TlsWatch*>(
      SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), watchIndex()));
  if (watch != nullptr) watch->started = std::chrono::steady_clock::now();
}

bool namesAHost(X509* leaf) {
  // Null without the extension: the loop is then skipped, and freeing null does nothing. A list of
  // only e-mail or URI names also gives false.
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    int type = sk_GENERAL_NAME_value(names, i)->type;
    found = found || type == GEN_DNS || type == GEN_IPADD;
  }
  GENERAL_NAMES_free(names);
  return found;
}

int verifyChain(X509_STORE_CTX* ctx, TlsWatch* watch) {
  if (VerifyChain(*watch->trust, ctx) != 1) return 0;
  if (!namesAHost(X509_STORE_CTX_get0_cert(ctx))) {
    watch->failure =
        "the server's certificate has no subjectAltName, and its Common Name "
        "is not used";
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
  }
  return 1;
}

// Called from inside OpenSSL, under libcurl: nothing may unwind from here,
// and a chain that could not be checked is not trusted.
int verify(X509_STORE_CTX* ctx, void* arg) {
  try {
    return verifyChain(ctx, static_cast<TlsWatch*>(arg));
  } catch (...) {
    X509_STORE_CTX_set_error(ctx, X509_V_ERR_OUT_OF_MEM);
    return 0;
  }
}

}  // namespace

bool SetUpTlsContext(void* sslCtx, TrustStore& trust, TlsWatch& watch) {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  if (!InstallTrust(trust, ctx)) return false;
  if (watchIndex() < 0 || SSL_CTX_set_ex_data(ctx, watchIndex(), &watch) != 1) {
    return false;
  }
  // verifyChain dereferences trust, so it is set before the callback is registered.
  watch.trust = &trust;
  SSL_CTX_set_cert_verify_callback(ctx, &verify, &watch);
  SSL_CTX_set_info_callback(ctx, &onTlsInfo);
  return true;
}

}  // namespace ravlo::internal
