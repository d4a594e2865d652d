// An instant with the zone offset it was taken in.
//
// Records carry timestamps that travel as RFC 3339 strings. A default
// constructed Timestamp is "unset" and stands for 0001-01-01T00:00:00Z.
#pragma once

#include <cstdint>

#include "ravlo/export.hpp"

namespace ravlo {

class RAVLO_API Timestamp {
 public:
  Timestamp() = default;

  // The current wall-clock instant in the process's local zone (TZ honoured),
  // carrying the local offset.
  static Timestamp Now();

  // An instant given as seconds and nanoseconds since 1970-01-01T00:00:00Z,
  // shown at `offsetSeconds` east of UTC. `nanos` is in [0, 1e9).
  static Timestamp FromUnix(std::int64_t unixSeconds, std::int32_t nanos,
                            std::int32_t offsetSeconds = 0);

  [[nodiscard]] std::int64_t unixSeconds() const noexcept;
  [[nodiscard]] std::int32_t nanos() const noexcept { return nanos_; }
  [[nodiscard]] std::int32_t offsetSeconds() const noexcept { return offset_; }

  // True for the unset value 0001-01-01T00:00:00Z (whatever the offset).
  [[nodiscard]] bool isZero() const noexcept {
    return seconds_ == 0 && nanos_ == 0;
  }

  // Same instant and same offset.
  friend bool operator==(const Timestamp&, const Timestamp&) = default;

 private:
  // Seconds since 0001-01-01T00:00:00Z, so that the zero value is "unset".
  std::int64_t seconds_ = 0;
  std::int32_t nanos_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace ravlo
