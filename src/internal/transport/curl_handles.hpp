// Owners of libcurl's handles, each freed with the call that belongs to it.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>

#include "internal/transport/tls_context.hpp"

namespace ravlo::internal {

// curl_global_init, once per process, before the first handle.
void CurlGlobalInit();

// DNS answers shared by a transport's handles. Connections are not: libcurl
// 7.88 documents sharing them across threads as unsafe. Nor are TLS
// sessions: only concurrent requests would gain (a resumed handshake on a
// second handle), and handing one OpenSSL session to several threads is
// more than that is worth.
class CurlShare {
 public:
  CurlShare();
  ~CurlShare();
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  // Null when libcurl could not make one; handles then resolve on their own.
  [[nodiscard]] CURLSH* get() const { return sh_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);
  static std::size_t slot(curl_lock_data data);

  CURLSH* sh_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST + 1> mutexes_;
};

// One easy handle and what lives as long as its connections.
struct CurlEasy {
  CURL* easy = nullptr;
  TlsWatch tls;
  char error[CURL_ERROR_SIZE] = {};
  CurlEasy() = default;
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  ~CurlEasy() { curl_easy_cleanup(easy); }
};

class CurlSlist {
 public:
  CurlSlist() = default;
  CurlSlist(const CurlSlist&) = delete;
  CurlSlist& operator=(const CurlSlist&) = delete;
  ~CurlSlist() { curl_slist_free_all(list_); }
  // False when out of memory; the list is then unchanged.
  [[nodiscard]] bool Add(const std::string& line);
  [[nodiscard]] curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace ravlo::internal
