// Which certificate authorities the transport trusts, installed into each
// TLS context libcurl makes.
//
// SSL_CERT_FILE and SSL_CERT_DIR (OpenSSL's names) replace the system store
// when either is set. Without them: the system's hashed directory, or its
// bundle file where there is no directory. A hashed directory is read one
// certificate at a time, as issuers are looked up; when both a directory and
// a file are given, the file (the system bundle costs tens of milliseconds to
// parse) is read only if a chain cannot be verified without it. The trusted
// set is the union either way.
#pragma once

#include <string>

namespace ravlo::internal {

struct TrustSources {
  std::string file;
  std::string dir;  // one directory or several, separated by ':'
  [[nodiscard]] static TrustSources FromEnvironment();
};

class TrustStore;

// One store per set of sources for the whole process, made on first use and
// kept, so every connection shares what was read.
[[nodiscard]] TrustStore& SharedTrustStore(const TrustSources& sources);

// Puts the store into an OpenSSL SSL_CTX; false when it cannot be built.
[[nodiscard]] bool InstallTrust(TrustStore& store, void* sslCtx);

// Whether the file source has been read yet (for tests and measurements).
[[nodiscard]] bool TrustFileLoaded(TrustStore& store);

}  // namespace ravlo::internal
