// Placeholder until the codec lands.
#include "ravlo/ravlo.hpp"

namespace ravlo {
// Both functions return an error at once: EncodeJSON yields no text and DecodeJSON leaves the
// record it was given unchanged, whatever the input.
#define RAVLO_STUB(T)                                                   \
  Result<std::string> EncodeJSON(const T&) { return Fail("todo"); }    \
  Result<void> DecodeJSON(std::string_view, T&) { return Fail("todo"); }
RAVLO_STUB(User)
RAVLO_STUB(Users)
RAVLO_STUB(Group)
RAVLO_STUB(Groups)
RAVLO_STUB(AuthenticationSystem)
RAVLO_STUB(AuthenticationSystems)
Timestamp Timestamp::Now() { return {}; }
std::int64_t Timestamp::unixSeconds() const noexcept { return 0; }
}  // namespace ravlo
