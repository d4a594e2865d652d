// P-256 keys in the fixed DER layouts that OpenSSL writes for them, read
// straight into a key. Going through OpenSSL's decoders, even only those for
// EC keys, builds a chain of decoders for every key, which costs several
// times the CPU of the rest of a run; these layouts are what the programs are
// almost always given, and anything else is left to the decoders.
#pragma once

#include <openssl/evp.h>

#include <string_view>

namespace ravlo::provision {

// A new key (the caller frees it) when `der` is, byte for byte, a P-256
// SubjectPublicKeyInfo with an uncompressed point (`wantPrivate` false) or
// a P-256 private key with its public point, as SEC1 or PKCS#8 (true), and
// its numbers make a key; null otherwise, with nothing decided.
[[nodiscard]] EVP_PKEY* P256KeyFromFixedDer(std::string_view der,
                                            bool wantPrivate);

}  // namespace ravlo::provision
