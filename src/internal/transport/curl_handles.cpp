/*
 * Sets up libcurl for the process, builds the share whose callbacks lock one mutex per kind of
 * data, and grows string lists.
 */
#include "internal/transport/curl_handles.hpp"

#include <mutex>

namespace ravlo::internal {

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlShare::CurlShare() : share_(curl_share_init()) {
  if (share_ == nullptr) return;
  // The chain stops at the first failure, so no data is shared before both lock callbacks and
  // their user pointer are set.
  bool ok = curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock) ==
                CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC,
                              &CurlShare::unlock) == CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) ==
                CURLSHE_OK &&
            curl_share_setopt(share_, CURLSHOPT_SHARE,
                              CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!ok) {
    curl_share_cleanup(share_);
    share_ = nullptr;
  }
}

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // The access mode is ignored, so readers exclude each other too.
  static_cast<CurlShare*>(user)->mu_[data].lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* user) {
  static_cast<CurlShare*>(user)->mu_[data].unlock();
}

bool CurlSlist::Add(const std::string& line) {
  // Kept apart from list_, since a null result assigned there would leak the existing nodes.
  curl_slist* next = curl_slist_append(list_, line.c_str());
  if (next == nullptr) return false;
  list_ = next;
  return true;
}

}  // namespace ravlo::internal
