#include "cli/interrupt.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace ravlo::cli {
namespace {

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may only touch a lock-free atomic");

// The handler's news for whoever waits: a byte on this pipe, the one thing
// a handler may do that poll can wait for. Both ends never block.
int wakeRead = -1;
int wakeWrite = -1;

struct sigaction previousInt;
struct sigaction previousTerm;

void wake() {
  const int saved = errno;
  const char byte = 1;
  // A full pipe has a wake-up in it already.
  (void)!::write(wakeWrite, &byte, 1);
  errno = saved;
}

void onSignal(int) {
  received.fetch_add(1);
  wake();
}

}  // namespace

Interrupts::Interrupts() {
  received = 0;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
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
  close(wakeRead);
  close(wakeWrite);
  wakeRead = wakeWrite = -1;
}

int Interrupts::count() const { return received.load(); }

void Interrupts::Wait(std::chrono::milliseconds timeout) const {
  // Without the pipe (none could be made), the count is looked at often.
  int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
  if (wakeRead < 0 && (ms < 0 || ms > 100)) ms = 100;
  pollfd p{wakeRead, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return;
  char drained[64];
  while (::read(wakeRead, drained, sizeof drained) > 0) {
  }
}

void Interrupts::Wake() const { wake(); }

InterruptsElsewhere::InterruptsElsewhere() {
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &both, &saved_);
}

InterruptsElsewhere::~InterruptsElsewhere() {
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace ravlo::cli
