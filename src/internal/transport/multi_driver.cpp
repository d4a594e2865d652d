#include "internal/transport/multi_driver.hpp"

#include <algorithm>

namespace ravlo::internal {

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
    if (state == Slot::kDone) return slot.rc_;
    if (mine || state == Slot::kDrive) {
      drive(slot);
      handOver();
      return slot.rc_;
    }
    slot.state_.wait(state, std::memory_order_acquire);
  }
}

// Only the driving thread touches the multi handle and the easy handles in
// it; mu_ guards what the threads hand each other.
void MultiDriver::drive(Slot& mine) {
  CURLM* m = multi_.get();
  std::vector<Slot*> adding;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      adding.swap(pending_);
    }
    for (Slot* s : adding) {
      if (curl_multi_add_handle(m, s->easy_) != CURLM_OK) {
        finish(*s, CURLE_OUT_OF_MEMORY);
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
      finish(*s, rc);
    }
    // Only this thread ends transfers while it drives.
    if (mine.state_.load(std::memory_order_relaxed) == Slot::kDone) return;
    // Announced before pending_ is looked at: a thread that hands in a
    // transfer after that look sees the announcement and wakes the poll.
    polling_.store(true, std::memory_order_seq_cst);
    bool idle = false;
    {
      std::lock_guard lock(mu_);
      idle = pending_.empty();
    }
    if (idle) curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    polling_.store(false, std::memory_order_relaxed);
  }
}

// The role passes to a thread whose transfer is still running, or lapses.
// The newest transfer is likely to run longest, so it passes to that one:
// the oldest would tend to end next and hand the role over again at once.
void MultiDriver::handOver() {
  Slot* next = nullptr;
  {
    std::lock_guard lock(mu_);
    if (running_.empty()) {
      driving_.store(false, std::memory_order_relaxed);
    } else {
      next = running_.back();
      // Before the lock is released: its transfer cannot end meanwhile, since
      // no one drives.
      next->state_.store(Slot::kDrive, std::memory_order_release);
    }
  }
  if (next != nullptr) next->state_.notify_one();
}

void MultiDriver::finish(Slot& s, CURLcode rc) {
  {
    std::lock_guard lock(mu_);
    std::erase(running_, &s);
  }
  s.rc_ = rc;
  s.state_.store(Slot::kDone, std::memory_order_release);
  // The slot outlives its owner's return, so waking it late is harmless.
  s.state_.notify_one();
}

}  // namespace ravlo::internal
