// Which hosts skip the proxy: NO_PROXY (or no_proxy), read as the common
// readers do, since libcurl 7.88's own matcher knows neither ports, "*." nor
// CIDR ranges.
//
// Entries are separated by commas (white space around them is ignored),
// and each may end in ":port", which the request's port must then equal:
//   example.com      that host and its subdomains
//   .example.com     its subdomains only; "*.example.com" the same
//   192.0.2.1, ::1   that address (only a URL with that IP literal)
//   10.0.0.0/8       an address in that range, IPv4 or IPv6
//   *                every host: no proxy at all
// Host names compare without regard to case or a final dot ("localhost."
// is "localhost"); an IPv6 zone ("::1%lo") is left out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/transport/url.hpp"

namespace ravlo::internal {

class NoProxy {
 public:
  NoProxy() = default;  // no exceptions
  [[nodiscard]] static NoProxy Parse(std::string_view list);

  // True when a request to `to` goes straight there.
  [[nodiscard]] bool Bypasses(const Origin& to) const;

 private:
  struct Entry {
    bool isRange = false;
    std::string domain;       // lower case; "" for a range
    bool matchesSelf = true;  // false for ".domain" and "*.domain"
    std::array<std::uint8_t, 16> address{};  // IPv4 as ::ffff:a.b.c.d
    int prefixBits = 0;
    std::string port;  // "" = any
  };
  bool all_ = false;
  std::vector<Entry> entries_;
};

}  // namespace ravlo::internal
