#include "support/pki.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.hpp"

namespace ravlo::test {

TempDir::TempDir() {
  std::string tmpl =
      (std::filesystem::temp_directory_path() / "ravlo-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name,
                           const std::string& bytes) const {
  std::string p = path_ + "/" + name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::string SourceDir() { return RAVLO_SOURCE_DIR; }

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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ravlo::test
