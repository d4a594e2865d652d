#include "internal/transport/multi_driver.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace ravlo::internal {
namespace {

// Straight futex calls rather than std::atomic::wait: libstdc++'s spins with
// sched_yield first and keeps a process-wide table of waiters, both of which
// cost the driving thread, which every transfer in flight waits on.
void futexWait(std::atomic<int>& word, int expected) {
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE,
          expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<int>& word) {
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1,
          nullptr, nullptr, 0);
}

}  // namespace

std::unique_ptr<MultiDriver> MultiDriver::New() {
  std::unique_ptr<MultiDriver> d(new MultiDriver());
  CURLM* m = d->multi_.get();
  if (m == nullptr) return nullptr;
  // Streams on one connection per origin wherever the server speaks HTTP/2;
  // otherwise as many connections as transfers in flight, with up to 100
  // kept when idle.
  curl_multi_setopt(m, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, 100L);
  return d;
}

MultiDriver::~MultiDriver() = default;

CURLcode MultiDriver::Run(CURL* easy, Slot& slot) {
  return run(easy, slot, false);
}

std::optional<CURLcode> MultiDriver::RunIfIdle(CURL* easy, Slot& slot) {
  CURLcode rc = run(easy, slot, true);
  if (rc == CURLE_AGAIN) return std::nullopt;
  return rc;
}

// CURLE_AGAIN, which no transfer ends with, when `onlyIfIdle` and busy.
CURLcode MultiDriver::run(CURL* easy, Slot& slot, bool onlyIfIdle) {
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &slot);
  bool mine = false;
  {
    std::lock_guard lock(mu_);
    mine = !driving_.load(std::memory_order_relaxed);
    if (onlyIfIdle && !mine) return CURLE_AGAIN;
    driving_.store(true, std::memory_order_relaxed);
    slot.easy_ = easy;
    slot.state_.store(Slot::kRunning, std::memory_order_relaxed);
    pending_.push_back(&slot);
    running_.push_back(&slot);
  }
  // The driver may be asleep in curl_multi_poll with nothing to wake it;
  // when it is not, it sees pending_ before it sleeps (see drive), and a
  // wake-up would only cost it a needless round.
  if (!mine && polling_.load(std::memory_order_seq_cst)) {
    curl_multi_wakeup(multi_.get());
  }
  for (;;) {
    int state = slot.state_.load(std::memory_order_acquire);
    if (state == Slot::kDone) {
      wakeNext();
      return slot.rc_;
    }
    if (mine || state == Slot::kDrive) {
      drive(slot);
      handOver();
      wakeNext();
      return slot.rc_;
    }
    // Asleep is announced, so that waking costs a system call only when
    // someone sleeps.
    if (state == Slot::kRunning &&
        !slot.state_.compare_exchange_strong(
            state, Slot::kRunning | Slot::kAsleep, std::memory_order_acquire)) {
      continue;
    }
    futexWait(slot.state_, Slot::kRunning | Slot::kAsleep);
  }
}

// Only the driving thread touches the multi handle and the easy handles in
// it; mu_ guards what the threads hand each other.
void MultiDriver::drive(Slot& mine) {
  CURLM* m = multi_.get();
  std::vector<Slot*> adding;
  std::vector<Slot*> ended;
  std::vector<Slot*> late;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      adding.swap(pending_);
    }
    for (Slot* s : adding) {
      if (curl_multi_add_handle(m, s->easy_) != CURLM_OK) {
        s->rc_ = CURLE_OUT_OF_MEMORY;
        ended.push_back(s);
      }
    }
    adding.clear();
    int running = 0;
    curl_multi_perform(m, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode rc = msg->data.result;
      Slot* s = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &s);
      curl_multi_remove_handle(m, easy);
      s->rc_ = rc;
      ended.push_back(s);
    }
    if (!ended.empty()) end(ended);
    // Only this thread ends transfers while it drives.
    if (mine.state_.load(std::memory_order_relaxed) == Slot::kDone) return;
    // Announced before pending_ is looked at: a thread that hands in a
    // transfer after that look sees the announcement and wakes the poll.
    polling_.store(true, std::memory_order_seq_cst);
    bool idle = false;
    {
      std::lock_guard lock(mu_);
      idle = pending_.empty();
      // Before a wait of unknown length, no one is left for a chain of
      // wake-ups that may have stopped.
      if (idle) {
        late.swap(toWake_);
        toWakeCount_.store(0, std::memory_order_relaxed);
      }
    }
    for (Slot* s : late) futexWake(s->state_);
    late.clear();
    if (idle) curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    polling_.store(false, std::memory_order_relaxed);
  }
}

// The role passes to a thread whose transfer is still running, or lapses.
// The newest transfer is likely to run longest, so it passes to that one:
// the oldest would tend to end next and hand the role over again at once.
void MultiDriver::handOver() {
  Slot* next = nullptr;
  bool asleep = false;
  std::vector<Slot*> late;
  {
    std::lock_guard lock(mu_);
    if (running_.empty()) {
      driving_.store(false, std::memory_order_relaxed);
      late.swap(toWake_);
      toWakeCount_.store(0, std::memory_order_relaxed);
    } else {
      next = running_.back();
      // Before the lock is released: its transfer cannot end meanwhile, since
      // no one drives.
      asleep = (next->state_.exchange(Slot::kDrive, std::memory_order_acq_rel) &
                Slot::kAsleep) != 0;
    }
  }
  if (asleep) futexWake(next->state_);
  for (Slot* s : late) futexWake(s->state_);
}

// Ends the transfers in `ended` (their results set) and empties it. A
// system call to wake a thread costs the driver as much as a transfer's own
// work, so it wakes one sleeper and each woken thread wakes the next: the
// driver goes back to the transfers in flight at once.
void MultiDriver::end(std::vector<Slot*>& ended) {
  Slot* first = nullptr;
  {
    std::lock_guard lock(mu_);
    for (Slot* s : ended) {
      std::erase(running_, s);
      if ((s->state_.exchange(Slot::kDone, std::memory_order_acq_rel) &
           Slot::kAsleep) == 0) {
        continue;
      }
      if (first == nullptr) {
        first = s;
      } else {
        toWake_.push_back(s);
      }
    }
    toWakeCount_.store(toWake_.size(), std::memory_order_relaxed);
  }
  ended.clear();
  // The slot outlives its owner's return, so waking it late is harmless.
  if (first != nullptr) futexWake(first->state_);
}

void MultiDriver::wakeNext() {
  if (toWakeCount_.load(std::memory_order_relaxed) == 0) return;
  Slot* next = nullptr;
  {
    std::lock_guard lock(mu_);
    if (toWake_.empty()) return;
    next = toWake_.back();
    toWake_.pop_back();
    toWakeCount_.store(toWake_.size(), std::memory_order_relaxed);
  }
  futexWake(next->state_);
}

}  // namespace ravlo::internal
