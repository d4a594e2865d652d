// Throwaway TLS material for one test process, made once with openssl.
#pragma once

#include <string>

#include "support/files.hpp"

namespace ravlo::test {

// The files of scripts/make-pki.sh, made once per process and shared:
// ca.pem, server.pem/.key (127.0.0.1, ::1, localhost, *.localhost,
// api.localhost: curl matches no wildcard over a single label),
// other.pem/.key (another host name), rogue-ca.pem, rogue.pem/.key (untrusted),
// and signed by the CA in odd forms: cn-localhost and cn-ip (no
// subjectAltName, CN=localhost or CN=127.0.0.1), dns-cn-ip (CN=127.0.0.1,
// only DNS:localhost as a name).
struct Pki {
  std::string dir;
  std::string file(const std::string& name) const { return dir + "/" + name; }
};
const Pki& SharedPki();

// Makes the throwaway CA the only trusted one for this process
// (SSL_CERT_FILE = ca.pem, SSL_CERT_DIR unset).
void TrustTestCA();

}  // namespace ravlo::test
