// The checks of a URL that depend only on its origin, made once for a
// transport's usual origin: its requests then go to curl as written,
// without a parse of our own.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ravlo::internal {

class KnownOrigin {
 public:
  struct Facts {
    std::string text;     // "https://host:port" as written, no user info
    bool direct = false;  // NO_PROXY exempts it
    // The origin's URL with `rest` (path and query, checked by Match) in
    // place, its percent-escapes as written; null when out of memory.
    [[nodiscard]] CURLU* At(std::string_view rest) const;
  };
  KnownOrigin() = default;
  KnownOrigin(const KnownOrigin&) = delete;
  KnownOrigin& operator=(const KnownOrigin&) = delete;

  // The facts for `origin` when it is the known one and curl takes `target`
  // as written; null otherwise.
  [[nodiscard]] const Facts* Match(std::string_view origin,
                                   std::string_view target) const;
  // Keeps the facts of the first origin told, later ones are ignored.
  void Learn(std::string_view origin, bool direct);

 private:
  std::mutex mu_;
  std::unique_ptr<Facts> facts_;
  // Written once, under mu_; read by every thread without it.
  std::atomic<const Facts*> known_{nullptr};
};

}  // namespace ravlo::internal
