/*
 * Puts together two lines from the versions libcurl and OpenSSL report while the program runs.
 */
#include "internal/transport/versions.hpp"

#include <curl/curl.h>
#include <openssl/crypto.h>

namespace ravlo::internal {

std::string TransportVersions() {
  return std::string("libcurl ") + curl_version_info(CURLVERSION_NOW)->version +
         "\n" + OpenSSL_version(OPENSSL_VERSION) + "\n";
}

}  // namespace ravlo::internal
