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
//
// A file that is not a regular one (a FIFO, or `SSL_CERT_FILE=<(command)`)
// is opened without blocking and read up to its end, for at most 16 MiB and
// 10 seconds: a FIFO that nobody writes adds nothing, so
// verification then fails instead of waiting forever.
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

// Verifies the chain of an X509_STORE_CTX made from an installed store, as
// X509_verify_cert does (1 when trusted), reading the file source first if
// the chain needs it.
[[nodiscard]] int VerifyChain(TrustStore& store, void* storeCtx);

}  // namespace ravlo::internal
