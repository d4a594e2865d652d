// Throwaway TLS material for one test process, made once with openssl.
#pragma once

#include <string>

namespace ravlo::test {

// A fresh temporary directory, removed when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  // Writes `bytes` to path()/name exactly and returns the full path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The files of scripts/make-pki.sh, made once per process and shared:
// ca.pem, server.pem/.key (127.0.0.1, ::1, localhost, *.localhost,
// api.localhost: curl matches no wildcard over a single label),
// other.pem/.key (another host name), rogue-ca.pem, rogue.pem/.key (untrusted).
struct Pki {
  std::string dir;
  std::string file(const std::string& name) const { return dir + "/" + name; }
};
const Pki& SharedPki();

// Makes the throwaway CA the only trusted one for this process
// (SSL_CERT_FILE = ca.pem, SSL_CERT_DIR unset).
void TrustTestCA();

// The project's source directory (for scripts/).
std::string SourceDir();

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace ravlo::test
