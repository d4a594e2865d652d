// The e-mail check against a matcher written from the grammar by hand: a
// local part of letters, digits and .!#$%&'*+/=?^_`{|}~- , an "@", and dot
// separated labels of 1 to 63 letters, digits and hyphens that neither begin
// nor end with a hyphen. Any disagreement (a trailing line break that "$"
// lets through, a label length off by one, a non-ASCII letter) aborts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "internal/text/email.hpp"

namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

bool isLocalChar(char c) {
  return isAlnum(c) || std::string_view(".!#$%&'*+/=?^_`{|}~-").find(c) !=
                           std::string_view::npos;
}

bool isLabel(std::string_view l) {
  if (l.empty() || l.size() > 63) return false;
  if (!isAlnum(l.front()) || !isAlnum(l.back())) return false;
  for (char c : l) {
    if (!isAlnum(c) && c != '-') return false;
  }
  return true;
}

bool referenceCheck(std::string_view e) {
  const auto at = e.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (char c : e.substr(0, at)) {
    if (!isLocalChar(c)) return false;
  }
  std::string_view domain = e.substr(at + 1);
  while (true) {
    const auto dot = domain.find('.');
    if (!isLabel(domain.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    domain.remove_prefix(dot + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view e(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(ravlo::internal::isEmailValid(e) == referenceCheck(e),
             "the e-mail check disagrees with the grammar");
  return 0;
}
