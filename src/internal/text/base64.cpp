/*
 * Encodes bytes as Base64 through OpenSSL, into a string sized beforehand.
 */
#include "internal/text/base64.hpp"

#include <openssl/evp.h>

#include <string>

namespace ravlo::internal {

std::string Base64(std::string_view s) {
  // Four characters for each started group of three: 7 bytes give 4 * (9 / 3) = 12. OpenSSL's
  // closing NUL falls on the string's own terminator.
  std::string out(4 * ((s.size() + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(s.data()),
                      static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace ravlo::internal
