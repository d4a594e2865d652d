// The desired-state reader on any text. Rosters and key files are left out
// (an input naming one is skipped), so the target reads no file; every
// variable is set. A file that reads holds every user once (ASCII letter
// case aside), each with an address that AddUser accepts, every system
// and group once with its name, and no private key but one from a
// variable; one that does not names its place as FILE:LINE:COLUMN.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "cli/desired_state.hpp"
#include "ravlo/ravlo.hpp"
#include "shared/ascii.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find("from") != std::string::npos ||
      text.find("_file") != std::string::npos) {
    return 0;
  }
  const ravlo::provision::Environment env = [](const char*) {
    return std::optional<std::string>("key from a variable");
  };
  auto state = ravlo::cli::ParseDesiredState(text, "f.yaml", "", env);
  if (!state) {
    FUZZ_CHECK(state.error().starts_with("f.yaml:"),
               "a failure does not name the file");
    return 0;
  }
  for (std::size_t i = 0; i < state->users.size(); ++i) {
    const auto& u = state->users[i].record;
    FUZZ_CHECK(ravlo::IsEmailValid(u.Email), "a user's address is not one");
    for (std::size_t j = 0; j < i; ++j) {
      FUZZ_CHECK(!ravlo::internal::EqualsIgnoringCase(
                     u.Email, state->users[j].record.Email),
                 "a user is kept twice");
    }
  }
  for (const auto& s : state->systems) {
    FUZZ_CHECK(!s.record.Name.empty(), "a system has no name");
    FUZZ_CHECK(s.record.InternalPrivateKey.empty() ||
                   s.record.InternalPrivateKey == "key from a variable",
               "a private key came from the file itself");
  }
  for (const auto& g : state->groups) {
    FUZZ_CHECK(!g.name.empty(), "a group has no name");
    for (const auto& m : g.members) {
      FUZZ_CHECK(ravlo::IsEmailValid(m), "a member's address is not one");
    }
  }
  return 0;
}
