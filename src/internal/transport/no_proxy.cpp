#include "internal/transport/no_proxy.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <optional>

#include "shared/ascii.hpp"

namespace ravlo::internal {
namespace {

// An address literal, bracketed or not, as 16 bytes (IPv4 mapped). An
// IPv6 zone ("::1%lo", "[fe80::1%25eth0]") names an interface, not another
// address, and is left out: a request's host never carries one.
std::optional<std::array<std::uint8_t, 16>> parseAddress(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
    s = s.substr(1, s.size() - 2);
  }
  if (const std::size_t zone = s.find('%');
      zone != std::string_view::npos && s.find(':') < zone) {
    s = s.substr(0, zone);
  }
  std::string text(s);
  std::array<std::uint8_t, 16> out{};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  if (inet_pton(AF_INET6, text.c_str(), out.data()) == 1) return out;
  return std::nullopt;
}

bool isIpv4Mapped(const std::array<std::uint8_t, 16>& a) {
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return false;
  }
  return a[10] == 0xff && a[11] == 0xff;
}

bool samePrefix(const std::array<std::uint8_t, 16>& a,
                const std::array<std::uint8_t, 16>& b, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const std::uint8_t mask =
        bits >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - bits));
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

// "host:port", "[v6]:port", or a bare host or address (an IPv6 address
// unbracketed has colons of its own and no port).
void splitPort(std::string_view entry, std::string_view& host,
               std::string& port) {
  host = entry;
  port.clear();
  std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return;
  if (entry.front() == '[') {
    std::size_t close = entry.find(']');
    if (close != std::string_view::npos && colon == close + 1) {
      host = entry.substr(0, close + 1);
      port = std::string(entry.substr(colon + 1));
    }
    return;
  }
  if (entry.find(':') != colon) return;  // an unbracketed IPv6 address
  host = entry.substr(0, colon);
  port = std::string(entry.substr(colon + 1));
}

// "localhost." is the name "localhost" written fully qualified: the same
// host, in an entry and in a request alike.
std::string_view withoutRootDot(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

}  // namespace

NoProxy NoProxy::Parse(std::string_view list) {
  NoProxy out;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    // All white space around an entry, as curl and the common readers
    // trim it: a list written over several lines still matches.
    std::string_view entry = TrimmedOf(list.substr(0, comma), " \t\r\n\v\f");
    list = comma == std::string_view::npos ? std::string_view()
                                           : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") {
      out.all_ = true;
      continue;
    }
    Entry e;
    std::string_view host;
    splitPort(entry, host, e.port);
    if (host.empty()) continue;
    std::size_t slash = host.find('/');
    if (slash != std::string_view::npos) {
      auto address = parseAddress(host.substr(0, slash));
      std::string_view bits = host.substr(slash + 1);
      int n = -1;
      auto [end, ec] =
          std::from_chars(bits.data(), bits.data() + bits.size(), n);
      if (!address || ec != std::errc() || end != bits.data() + bits.size()) {
        continue;  // not a range: it cannot match any host
      }
      const bool v4 = isIpv4Mapped(*address);
      if (n < 0 || n > (v4 ? 32 : 128)) continue;
      e.isRange = true;
      e.address = *address;
      e.prefixBits = v4 ? n + 96 : n;
    } else if (auto address = parseAddress(host)) {
      e.isRange = true;
      e.address = *address;
      e.prefixBits = 128;
    } else {
      if (host.starts_with("*.")) host.remove_prefix(1);
      e.matchesSelf = !host.starts_with('.');
      if (!e.matchesSelf) host.remove_prefix(1);
      host = withoutRootDot(host);
      if (host.empty()) continue;
      e.domain = AsciiLowered(std::string(host));
    }
    out.entries_.push_back(std::move(e));
  }
  return out;
}

bool NoProxy::Bypasses(const Origin& to) const {
  if (all_) return true;
  const auto address = parseAddress(to.host);
  const std::string host =
      AsciiLowered(std::string(address ? to.host : withoutRootDot(to.host)));
  for (const Entry& e : entries_) {
    if (!e.port.empty() && e.port != to.port) continue;
    if (e.isRange) {
      if (address && samePrefix(*address, e.address, e.prefixBits)) {
        return true;
      }
      continue;
    }
    if (address) continue;  // names match names only
    if (e.matchesSelf && host == e.domain) return true;
    if (SubdomainLabels(host, e.domain)) return true;
  }
  return false;
}

}  // namespace ravlo::internal
