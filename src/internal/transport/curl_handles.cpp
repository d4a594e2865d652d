#include "internal/transport/curl_handles.hpp"

#include <algorithm>

namespace ravlo::internal {

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlShare::CurlShare() : sh_(curl_share_init()) {
  if (sh_ == nullptr) return;
  curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, &lock);
  curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, &unlock);
  curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

CurlShare::~CurlShare() { curl_share_cleanup(sh_); }

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<CurlShare*>(self)->mutexes_[slot(data)].lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlShare*>(self)->mutexes_[slot(data)].unlock();
}

std::size_t CurlShare::slot(curl_lock_data data) {
  return std::min<std::size_t>(data, CURL_LOCK_DATA_LAST);
}

bool CurlSlist::Add(const std::string& line) {
  curl_slist* next = curl_slist_append(list_, line.c_str());
  if (next == nullptr) return false;
  list_ = next;
  return true;
}

}  // namespace ravlo::internal
