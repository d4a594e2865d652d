/*
 * Turns a P-256 key in one of three fixed DER layouts into an OpenSSL key without a general
 * parser. The constant bytes must match exactly; the scalar and point are then cut out at known
 * offsets and handed to OpenSSL through a parameter list. Another layout, or a failing OpenSSL
 * call, gives nullptr.
 */
#include "provision/p256_key.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <cstddef>
#include <memory>
#include <string>

namespace ravlo::provision {
namespace {

using Bytes = std::basic_string_view<unsigned char>;

constexpr std::size_t kScalar = 32;  // the private number
constexpr std::size_t kPoint = 65;   // 04, then x and y

// Everything but the numbers. The private layouts carry the public point
// after the scalar.
constexpr unsigned char kSpki[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a,
                                   0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                   0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03,
                                   0x01, 0x07, 0x03, 0x42, 0x00};
constexpr unsigned char kSec1Head[] = {0x30, 0x77, 0x02, 0x01,
                                       0x01, 0x04, 0x20};
constexpr unsigned char kSec1Tail[] = {0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x86,
                                       0x48, 0xce, 0x3d, 0x03, 0x01, 0x07,
                                       0xa1, 0x44, 0x03, 0x42, 0x00};
constexpr unsigned char kPkcs8Head[] = {
    0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
    0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
    0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr unsigned char kPkcs8Tail[] = {0xa1, 0x44, 0x03, 0x42, 0x00};

// Takes the length from the array type, as the tables contain zero bytes that would end a view
// built from a bare pointer.
template <std::size_t N>
Bytes bytes(const unsigned char (&a)[N]) {
  return Bytes(a, N);
}

// The numbers of a private layout: HEAD scalar TAIL point, exactly.
bool splitPrivate(Bytes der, Bytes head, Bytes tail, Bytes& scalar,
                  Bytes& point) {
  // The length is compared first, so the offsets below are in range. With the kSec1 tables it is 7
  // + 32 + 17 + 65 = 121 bytes, with the kPkcs8 ones 36 + 32 + 5 + 65 = 138, so an input can match
  // only one of them.
  if (der.size() != head.size() + kScalar + tail.size() + kPoint ||
      !der.starts_with(head) ||
      der.substr(head.size() + kScalar, tail.size()) != tail) {
    return false;
  }
  // Views into der, not copies, and set only on a full match, so a failed first try leaves nothing
  // for the second.
  scalar = der.substr(head.size(), kScalar);
  point = der.substr(head.size() + kScalar + tail.size());
  return true;
}

struct Freer {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  void operator()(BIGNUM* n) const { BN_clear_free(n); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

}  // namespace

// The caller owns the returned key and frees it with EVP_PKEY_free. wantPrivate picks the layouts
// tried, so a public key is refused where a private one is wanted, and the reverse.
EVP_PKEY* P256KeyFromFixedDer(std::string_view der, bool wantPrivate) {
  const Bytes in(reinterpret_cast<const unsigned char*>(der.data()),
                 der.size());
  Bytes scalar;
  Bytes point;
  if (!wantPrivate) {
    if (in.size() != sizeof kSpki + kPoint || !in.starts_with(bytes(kSpki))) {
      return nullptr;
    }
    point = in.substr(sizeof kSpki);
  } else if (!splitPrivate(in, bytes(kSec1Head), bytes(kSec1Tail), scalar,
                           point) &&
             !splitPrivate(in, bytes(kPkcs8Head), bytes(kPkcs8Tail), scalar,
                           point)) {
    return nullptr;
  }
  // Both branches leave kPoint bytes in point, so front() is in range.
  if (point.front() != 0x04) return nullptr;

  Owned<OSSL_PARAM_BLD> build(OSSL_PARAM_BLD_new());
  // A secure number makes the parameters' copy of it secure too, wiped when
  // they are freed.
  Owned<BIGNUM> d(wantPrivate ? BN_secure_new() : nullptr);
  // d is null for a public key, which skips the private parameter. The builder keeps pointers to
  // the point and to d until the list is made, so both must stay alive until then.
  if (!build ||
      (wantPrivate && (!d || !BN_bin2bn(scalar.data(), kScalar, d.get()))) ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                      "prime256v1", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                       point.data(), point.size()) != 1 ||
      (d && OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY,
                                   d.get()) != 1)) {
    return nullptr;
  }
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(build.get()));
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  // Importing the point checks that it lies on the curve.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key,
                        wantPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    return nullptr;
  }
  return key;
}

}  // namespace ravlo::provision
