// Easy handles lent to the threads of one transport, each thread getting
// back the one it had last when that one is free, so its connection and its
// memory stay with the thread. Lending the same handle again takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/transport/curl_exchange.hpp"

namespace ravlo::internal {

class HandlePool {
 public:
  struct Entry {
    std::unique_ptr<CurlExchange> exchange;
    std::atomic<bool> lent{false};
  };

  // `settings` must outlive the pool.
  explicit HandlePool(const ExchangeSettings& settings);
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool();

  // A free handle, the calling thread's last one first; null when libcurl
  // cannot make a new one.
  [[nodiscard]] Entry* Lend();
  void GiveBack(Entry& e) { e.lent.store(false, std::memory_order_release); }

 private:
  const ExchangeSettings& settings_;
  // Tells this pool's entries in the threads' caches from those of a pool
  // that is gone.
  const std::uint64_t id_;
  std::mutex mu_;
  // Never shrinks: a TLS connection made by a handle keeps a pointer into
  // it, and the entries' addresses sit in the threads' caches.
  std::vector<std::unique_ptr<Entry>> entries_;
};

// An entry lent for one scope.
class Lent {
 public:
  explicit Lent(HandlePool& pool) : pool_(pool), e_(pool.Lend()) {}
  ~Lent() {
    if (e_ != nullptr) pool_.GiveBack(*e_);
  }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

  HandlePool::Entry* operator->() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  HandlePool& pool_;
  HandlePool::Entry* e_;
};

}  // namespace ravlo::internal
