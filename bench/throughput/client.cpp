// ravlo-bench-throughput THREADS SECONDS [CALLS]: one shared client, THREADS
// threads calling FindUser(RAVLO_USER_EMAIL) in a loop for SECONDS, or until
// each has made CALLS calls (for instruction counts under callgrind). Prints
// "calls=N errors=N seconds=S cpu=S": calls that ended, the ones among them
// that failed, the wall time from the first call to the last thread's end,
// and the process's CPU time (user + system) over the same span.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

}  // namespace

int main(int argc, char** argv) {
  const char* url = std::getenv("RAVLO_URL");
  const char* token = std::getenv("RAVLO_TOKEN");
  const char* email = std::getenv("RAVLO_USER_EMAIL");
  if ((argc != 3 && argc != 4) || url == nullptr || token == nullptr ||
      email == nullptr) {
    std::fputs(
        "usage: ravlo-bench-throughput THREADS SECONDS [CALLS] (with "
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
  {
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
