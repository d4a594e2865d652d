// Easy handles lent to the threads of one transport, each thread getting
// back the one it had last when that one is free: its connections (for a
// handle run on its thread) and its memory stay with the thread. Lending the
// same handle again takes no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/transport/curl_exchange.hpp"
#include "internal/transport/multi_driver.hpp"

namespace ravlo::internal {

class HandlePool {
 public:
  struct Entry {
    std::unique_ptr<CurlExchange> exchange;
    MultiDriver::Slot slot;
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
  // Whether the calling thread has had a handle of this pool (as far as its
  // cache of the last few pools remembers).
  [[nodiscard]] bool LentToThisThread() const;

 private:
  const ExchangeSettings& settings_;
  // Tells this pool's entries in the threads' caches from those of a pool
  // that is gone.
  const std::uint64_t id_;
  std::mutex mu_;
  // Never shrinks: a TLS connection made by a handle keeps a pointer into
  // it, and in a multi handle's cache the connection outlives the transfer.
  std::vector<std::unique_ptr<Entry>> entries_;
};

// An entry lent for one scope.
class Lent {
 public:
  Lent(HandlePool& pool) : pool_(&pool), e_(pool.Lend()) {}
  ~Lent() { reset(); }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;

  void reset() {
    if (e_ != nullptr) pool_->GiveBack(*e_);
    e_ = nullptr;
  }
  void from(HandlePool& pool) {
    reset();
    pool_ = &pool;
    e_ = pool.Lend();
  }
  HandlePool::Entry* operator->() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  HandlePool* pool_;
  HandlePool::Entry* e_;
};

}  // namespace ravlo::internal
