// NO_PROXY lists from the environment, matched against request origins. The
// input is the list, then after the first NUL a host and after a second a
// port. Whatever the list, "*" in it bypasses every host, letter case in the
// host changes nothing, and a name listed alone (with its port or none)
// always matches itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "internal/transport/no_proxy.hpp"

namespace {

std::string_view nextPart(std::string_view& rest) {
  const std::size_t nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest =
      nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

bool isPlainName(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  bool letter = false;
  for (char c : host) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    letter = letter || alpha;
    if (!alpha && !(c >= '0' && c <= '9') && c != '-' && c != '.') {
      return false;
    }
  }
  return letter;  // all digits and dots could read as an address
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using ravlo::internal::NoProxy;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string list(nextPart(rest));
  const std::string host(nextPart(rest));
  const std::string port(nextPart(rest));

  const NoProxy rules = NoProxy::Parse(list);
  const bool bypass = rules.Bypasses({host, port});
  std::string upper = host;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  FUZZ_CHECK(rules.Bypasses({upper, port}) == bypass,
             "letter case in the host changed the answer");
  FUZZ_CHECK(NoProxy::Parse(list + ",*").Bypasses({host, port}),
             "\"*\" did not bypass every host");
  if (isPlainName(host)) {
    FUZZ_CHECK(NoProxy::Parse(host).Bypasses({host, port}),
               "a name listed alone does not match itself");
    FUZZ_CHECK(NoProxy::Parse(" \t" + host + ".\n").Bypasses({host, port}),
               "white space or a final dot stopped a name matching");
  }
  return 0;
}
