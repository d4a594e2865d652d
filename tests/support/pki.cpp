/*
 * Runs the certificate script on the first call for the files and gives later callers the same
 * directory; TrustTestCA goes through that call too, so no setup has to come before it.
 */
#include "support/pki.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/process.hpp"

namespace ravlo::test {

const Pki& SharedPki() {
  // Made once and kept for the life of the test process.
  static TempDir* dir = new TempDir();
  static Pki pki = [] {
    std::string script = SourceDir();
    script.append("/scripts/make-pki.sh");
    const char* path = std::getenv("PATH");
    auto made = RunProgram({.path = script,
                            .args = {dir->path()},
                            .env = {{"PATH", path ? path : "/usr/bin:/bin"}}});
    // A failed script is reported once, and callers still get paths, which may name no file.
    if (made.exit_code != 0) {
      ADD_FAILURE() << "make-pki.sh failed: " << made.err;
    }
    return Pki{dir->path()};
  }();
  return pki;
}

void TrustTestCA() {
  setenv("SSL_CERT_FILE", SharedPki().file("ca.pem").c_str(), 1);
  unsetenv("SSL_CERT_DIR");
}

}  // namespace ravlo::test
