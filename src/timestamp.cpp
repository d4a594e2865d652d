#include "ravlo/timestamp.hpp"

#include <time.h>

#include <limits>

#include "internal/text/civil.hpp"

namespace ravlo {
namespace {

// Seconds from 0001-01-01T00:00:00Z to 1970-01-01T00:00:00Z.
constexpr std::int64_t kUnixEpoch = -internal::DaysFromCivil(1, 1, 1) * 86400;
static_assert(kUnixEpoch == 62135596800);

constexpr std::int32_t kNanosPerSecond = 1000000000;

}  // namespace

Timestamp Timestamp::FromUnix(std::int64_t unixSeconds, std::int32_t nanos,
                              std::int32_t offsetSeconds) {
  // Out-of-range nanoseconds are carried rather than trusted.
  unixSeconds += nanos / kNanosPerSecond;
  nanos %= kNanosPerSecond;
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --unixSeconds;
  }
  Timestamp t;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  t.seconds_ =
      unixSeconds > kMax - kUnixEpoch ? kMax : unixSeconds + kUnixEpoch;
  t.nanos_ = nanos;
  t.offset_ = offsetSeconds;
  return t;
}

std::int64_t Timestamp::unixSeconds() const noexcept {
  return seconds_ - kUnixEpoch;
}

Timestamp Timestamp::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // localtime_r need not look at TZ again after the first call; tzset does.
  tzset();
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return FromUnix(now.tv_sec, static_cast<std::int32_t>(now.tv_nsec),
                  static_cast<std::int32_t>(local.tm_gmtoff));
}

}  // namespace ravlo
