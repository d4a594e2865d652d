// Owners of libcurl's handles, each freed with the call that belongs to it.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "internal/transport/tls_context.hpp"

namespace ravlo::internal {

// curl_global_init, once per process, before the first handle.
void CurlGlobalInit();

// A multi handle: its easy handles share its connections (and, over HTTP/2,
// streams on one connection) and its DNS cache.
class CurlMulti {
 public:
  CurlMulti() : multi_(curl_multi_init()) {}
  ~CurlMulti() { curl_multi_cleanup(multi_); }
  CurlMulti(const CurlMulti&) = delete;
  CurlMulti& operator=(const CurlMulti&) = delete;
  // Null when libcurl could not make one.
  [[nodiscard]] CURLM* get() const { return multi_; }

 private:
  CURLM* multi_;
};

// What the easy handles of one client share across threads: the DNS cache
// and TLS sessions, the parts libcurl 7.88 shares safely (its connection
// cache is not among them). Each kind of data has a lock of its own.
class CurlShare {
 public:
  CurlShare();
  ~CurlShare() { curl_share_cleanup(share_); }
  CurlShare(const CurlShare&) = delete;
  CurlShare& operator=(const CurlShare&) = delete;
  // Null when libcurl could not make one; handles then share nothing.
  [[nodiscard]] CURLSH* get() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
  static void unlock(CURL*, curl_lock_data data, void* user);

  CURLSH* share_;
  std::mutex mu_[CURL_LOCK_DATA_LAST];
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
