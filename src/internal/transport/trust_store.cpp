#include "internal/transport/trust_store.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "internal/env.hpp"

namespace ravlo::internal {
namespace {

constexpr std::size_t kMaxPipedTrust = std::size_t{16} << 20;
constexpr int kPipedTrustWaitMs = 10'000;

// What a FIFO or pipe gives until its writer closes it; empty when it has
// no writer. Opened without blocking, since opening a FIFO that nobody
// writes blocks until somebody does.
std::string readPiped(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kPipedTrustWaitMs);
  char buf[16 * 1024];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > kMaxPipedTrust) {
        bytes.clear();  // too long to be a bundle: trust nothing from it
        break;
      }
      continue;
    }
    if (n == 0) break;  // the end, or no writer at all
    if (errno == EINTR) continue;
    if (errno != EAGAIN) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
      bytes.clear();  // a writer that never finishes: trust nothing from it
      break;
    }
  }
  close(fd);
  return bytes;
}

}  // namespace

class TrustStore {
 public:
  explicit TrustStore(TrustSources s) : sources_(std::move(s)) {}

  bool Install(SSL_CTX* ctx) {
    std::call_once(built_, [this] { Build(); });
    if (store_ == nullptr) return false;
    SSL_CTX_set1_cert_store(ctx, store_);
    return true;
  }

  // One verification at a time per store: OpenSSL 3.0 fills caches inside
  // the shared certificates (decoded extensions, certificates read from the
  // directory) as chains are built, and those writes race with readers in
  // other threads. A handshake's verification takes well under a millisecond.
  //
  // With a lazily read file, verifies first with what is known so far (the
  // directory and whatever was read from it); only when that fails is the
  // file read and the chain verified again against the union. A chain valid
  // without the file stays valid with it, so the outcome is that of
  // verifying against the union at once.
  int Verify(X509_STORE_CTX* ctx) {
    std::lock_guard lock(verifyMu_);
    if (lazyFile_ && !fileLoaded_.load()) {
      X509_STORE_CTX* trial = X509_STORE_CTX_new();
      if (trial == nullptr) return 0;
      int ok = 0;
      if (X509_STORE_CTX_init(trial, X509_STORE_CTX_get0_store(ctx),
                              X509_STORE_CTX_get0_cert(ctx),
                              X509_STORE_CTX_get0_untrusted(ctx)) == 1) {
        X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(trial),
                               X509_STORE_CTX_get0_param(ctx));
        ok = X509_verify_cert(trial);
      }
      X509_STORE_CTX_free(trial);
      if (ok != 1) LoadFile();
    }
    return X509_verify_cert(ctx);
  }

 private:
  void Build() {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return;
    if (!sources_.dir.empty()) {
      X509_LOOKUP* dir = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
      if (dir == nullptr ||
          !X509_LOOKUP_add_dir(dir, sources_.dir.c_str(), X509_FILETYPE_PEM)) {
        X509_STORE_free(store);
        return;
      }
    }
    store_ = store;
    if (sources_.file.empty()) return;
    lazyFile_ = !sources_.dir.empty();
    if (!lazyFile_) LoadFile();
  }

  void LoadFile() {
    std::call_once(fileOnce_, [this] {
      // A file that is missing or unreadable adds nothing, as in OpenSSL.
      struct stat st {};
      if (stat(sources_.file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        X509_STORE_load_file(store_, sources_.file.c_str());
      } else {
        addPem(readPiped(sources_.file));
      }
      fileLoaded_ = true;
    });
  }

  // Every certificate and CRL in `pem`, as X509_STORE_load_file adds them.
  void addPem(const std::string& pem) {
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (in == nullptr) return;
    STACK_OF(X509_INFO)* infos =
        PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 != nullptr) X509_STORE_add_cert(store_, info->x509);
      if (info->crl != nullptr) X509_STORE_add_crl(store_, info->crl);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    ERR_clear_error();
  }

  TrustSources sources_;
  std::once_flag built_;
  std::once_flag fileOnce_;
  X509_STORE* store_ = nullptr;  // kept for the life of the process
  std::mutex verifyMu_;
  bool lazyFile_ = false;
  std::atomic<bool> fileLoaded_{false};
};

namespace {

bool isDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TrustSources TrustSources::FromEnvironment() {
  TrustSources s{GetEnv(X509_get_default_cert_file_env()).value_or(""),
                 GetEnv(X509_get_default_cert_dir_env()).value_or("")};
  if (!s.file.empty() || !s.dir.empty()) return s;
  if (isDirectory(X509_get_default_cert_dir())) {
    s.dir = X509_get_default_cert_dir();
  } else {
    s.file = X509_get_default_cert_file();
  }
  return s;
}

TrustStore& SharedTrustStore(const TrustSources& sources) {
  static std::mutex mu;
  // Never freed: connections of any transport may still use a store.
  static auto* stores = new std::map<std::pair<std::string, std::string>,
                                     std::unique_ptr<TrustStore>>();
  std::lock_guard lock(mu);
  auto& slot = (*stores)[{sources.file, sources.dir}];
  if (!slot) slot = std::make_unique<TrustStore>(sources);
  return *slot;
}

bool InstallTrust(TrustStore& store, void* sslCtx) {
  return store.Install(static_cast<SSL_CTX*>(sslCtx));
}

int VerifyChain(TrustStore& store, void* storeCtx) {
  return store.Verify(static_cast<X509_STORE_CTX*>(storeCtx));
}

}  // namespace ravlo::internal
