// ravlo-bench-throughput [loop] THREADS SECONDS [CALLS]: one shared client,
// THREADS threads calling FindUser(RAVLO_USER_EMAIL) in a loop for SECONDS,
// or until each has made CALLS calls (for instruction counts under
// callgrind). With `loop`, one thread runs a ravlo::Loop with THREADS
// FindUser operations in flight, each started again from the callback of
// the one before. Prints "calls=N errors=N seconds=S cpu=S": calls that
// ended, the ones among them that failed, the wall time from the first call
// to the last one's end, and the process's CPU time (user + system) over
// the same span.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ravlo/ravlo.hpp"

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Counts {
  long calls = 0;
  long errors = 0;
};

// `inFlight` chains of FindUser on one loop, each ending after `each` calls
// (-1: none) or at `end`.
Counts onALoop(const ravlo::Ravlo& client, const char* email, int inFlight,
               long each, std::chrono::steady_clock::time_point end) {
  Counts n;
  ravlo::Loop loop(client, {.maxInFlight = static_cast<std::size_t>(inFlight)});
  std::function<void(long)> call = [&](long made) {
    loop.FindUser(email, [&, made](ravlo::Result<ravlo::User> user) {
      ++n.calls;
      if (!user) ++n.errors;
      if (made + 1 != each && std::chrono::steady_clock::now() < end) {
        call(made + 1);
      }
    });
  };
  for (int i = 0; i < inFlight; ++i) call(0);
  loop.Run();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const bool onLoop = argc > 1 && std::string_view(argv[1]) == "loop";
  if (onLoop) {
    --argc;
    ++argv;
  }
  const char* url = std::getenv("RAVLO_URL");
  const char* token = std::getenv("RAVLO_TOKEN");
  const char* email = std::getenv("RAVLO_USER_EMAIL");
  if ((argc != 3 && argc != 4) || url == nullptr || token == nullptr ||
      email == nullptr) {
    std::fputs(
        "usage: ravlo-bench-throughput [loop] THREADS SECONDS [CALLS] (with "
        "RAVLO_URL, "
        "RAVLO_TOKEN, RAVLO_USER_EMAIL)\n",
        stderr);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const auto duration = std::chrono::duration<double>(std::atof(argv[2]));
  const long each = argc == 4 ? std::atol(argv[3]) : -1;
  const auto client = ravlo::NewRavlo({.Token = token, .RavloURL = url});

  std::atomic<long> calls{0};
  std::atomic<long> errors{0};
  const double cpu0 = cpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + duration;
  if (onLoop) {
    Counts n = onALoop(
        *client, email, threads, each,
        std::chrono::time_point_cast<std::chrono::steady_clock::duration>(end));
    calls = n.calls;
    errors = n.errors;
  } else {
    std::vector<std::jthread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (long n = 0; n != each && std::chrono::steady_clock::now() < end;
             ++n) {
          auto user = client->FindUser(email);
          calls.fetch_add(1, std::memory_order_relaxed);
          if (!user) errors.fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
  }
  const std::chrono::duration<double> wall =
      std::chrono::steady_clock::now() - start;
  std::printf("calls=%ld errors=%ld seconds=%.3f cpu=%.3f\n", calls.load(),
              errors.load(), wall.count(), cpuSeconds() - cpu0);
  return 0;
}
