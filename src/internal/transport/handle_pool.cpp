/*
 * Lending tries the calling thread's cached entry first, then scans the pool under its mutex, and
 * makes a new entry only when the scan takes none. The atomic flag alone decides who holds an
 * entry, so both paths may compete for one.
 */
#include "internal/transport/handle_pool.hpp"

#include <array>
#include <utility>

namespace ravlo::internal {
namespace {

std::atomic<std::uint64_t> nextPoolId{1};

// The handle each thread had last, for the last few pools it used.
struct LastLent {
  std::uint64_t pool = 0;
  HandlePool::Entry* entry = nullptr;
};
thread_local std::array<LastLent, 4> lastLent;
thread_local std::size_t lastLentNext = 0;

// Acquire pairs with the release in GiveBack, so the new holder sees what the last one did to the
// handle.
bool take(HandlePool::Entry& e) {
  bool free = false;
  return e.lent.compare_exchange_strong(free, true, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

void remember(std::uint64_t pool, HandlePool::Entry* e) {
  for (LastLent& l : lastLent) {
    if (l.pool == pool) {
      l.entry = e;
      return;
    }
  }
  // With four slots filled, a fifth pool overwrites slot 0, a sixth slot 1.
  lastLent[lastLentNext] = {pool, e};
  lastLentNext = (lastLentNext + 1) % lastLent.size();
}

}  // namespace

HandlePool::HandlePool(const ExchangeSettings& settings)
    : settings_(settings), id_(nextPoolId.fetch_add(1)) {}

HandlePool::~HandlePool() = default;

HandlePool::Entry* HandlePool::Lend() {
  for (const LastLent& l : lastLent) {
    // The id is compared first, since a destroyed pool's entry pointer dangles.
    if (l.pool == id_ && l.entry != nullptr && take(*l.entry)) return l.entry;
  }
  Entry* got = nullptr;
  {
    std::lock_guard lock(mu_);
    for (const auto& e : entries_) {
      if (take(*e)) {
        got = e.get();
        break;
      }
    }
    if (got == nullptr) {
      auto ex = CurlExchange::New(settings_);
      if (!ex) return nullptr;
      auto e = std::make_unique<Entry>();
      e->exchange = std::move(ex);
      // Set before the lock is released, or another thread's scan could take it too.
      e->lent.store(true, std::memory_order_relaxed);
      got = e.get();
      entries_.push_back(std::move(e));
    }
  }
  remember(id_, got);
  return got;
}

}  // namespace ravlo::internal
