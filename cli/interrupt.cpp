#include "cli/interrupt.hpp"

#include <signal.h>

#include <atomic>

namespace ravlo::cli {
namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may only touch a lock-free atomic");

struct sigaction previousInt;
struct sigaction previousTerm;

void onSignal(int) { received.fetch_add(1); }

}  // namespace

Interrupts::Interrupts() {
  received = 0;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART: a read or write in flight goes on rather than failing.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &previousInt);
  sigaction(SIGTERM, &sa, &previousTerm);
}

Interrupts::~Interrupts() {
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
}

int Interrupts::count() const { return received.load(); }

}  // namespace ravlo::cli
