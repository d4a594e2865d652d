// Transfers of any number of threads on one curl multi handle, without a
// thread of its own: the calling threads drive it. One of them at a time
// drives every transfer in flight while the others sleep until theirs has
// ended; a driver whose own transfer ends hands over to a thread whose
// transfer has not, and goes back to its caller.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "internal/transport/curl_handles.hpp"

namespace ravlo::internal {

class MultiDriver {
 public:
  // One transfer's place in the driver. It must live as long as the driver
  // (a driver may still wake it just after its owner has returned), and be
  // in one Run at a time.
  class Slot {
   public:
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    friend class MultiDriver;
    // kAsleep is added to kRunning by a waiter that sleeps on the state.
    enum State { kRunning = 0, kDone = 1, kDrive = 2, kAsleep = 4 };
    CURL* easy_ = nullptr;
    CURLcode rc_ = CURLE_OK;
    std::atomic<int> state_{kDone};
  };

  // Null when libcurl cannot make a multi handle.
  [[nodiscard]] static std::unique_ptr<MultiDriver> New();
  MultiDriver(const MultiDriver&) = delete;
  MultiDriver& operator=(const MultiDriver&) = delete;
  // No transfer may be in flight.
  ~MultiDriver();

  // Runs the transfer set up on `easy` to its end and returns its result.
  // `easy` belongs to no multi handle before and after, and no other thread
  // touches it meanwhile; curl's callbacks for it run on whichever thread
  // drives.
  [[nodiscard]] CURLcode Run(CURL* easy, Slot& slot);
  // The same, but only when no other thread drives; nothing otherwise.
  [[nodiscard]] std::optional<CURLcode> RunIfIdle(CURL* easy, Slot& slot);
  // Whether a thread drives: a hint, since that may change at once.
  [[nodiscard]] bool busy() const {
    return driving_.load(std::memory_order_relaxed);
  }

 private:
  MultiDriver() = default;
  CURLcode run(CURL* easy, Slot& slot, bool onlyIfIdle);
  void drive(Slot& mine);
  void handOver();
  void end(std::vector<Slot*>& ended);
  void wakeNext();

  CurlMulti multi_;
  std::mutex mu_;
  // A thread drives, or has been asked to; written under mu_.
  std::atomic<bool> driving_{false};
  // The driver is in curl_multi_poll, or about to be.
  std::atomic<bool> polling_{false};
  std::vector<Slot*> pending_;  // handed in, not yet added to the multi
  std::vector<Slot*> running_;  // handed in and not ended
  // Ended while their threads slept, to be woken by the threads woken
  // before them; toWakeCount_ is its size, to look at without the lock.
  std::vector<Slot*> toWake_;
  std::atomic<std::size_t> toWakeCount_{0};
};

}  // namespace ravlo::internal
