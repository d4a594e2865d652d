// Decoding any text as one record type (RAVLO_FUZZ_RECORD) must not crash,
// hang or blow up memory, and what it stored must survive the round trip:
// encoding succeeds, decoding that text gives the same record without error,
// and encoding again gives the same text. Invalid input, a kind mismatch and
// a bad timestamp all store something (possibly nothing), so the property
// holds for every input. The operations decode the bodies they own in place
// (DecodeOwned): that must store and report exactly what DecodeJSON does.
// A user list is also counted as CountUsers counts it, building no record:
// the same outcome and length, also when its one pass reads the list in
// short stretches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "check.hpp"
#include "internal/json/decode_owned.hpp"
#include "ravlo/ravlo.hpp"

using Record = ravlo::RAVLO_FUZZ_RECORD;

template <class R>
void checkCount(std::string_view text, const R& first,
                const ravlo::Result<void>& decoded) {
  if constexpr (std::is_same_v<R, ravlo::Users>) {
    ravlo::internal::json::UserCount counted;
    const auto count =
        ravlo::internal::json::DecodeOwned(std::string(text), counted);
    FUZZ_CHECK(count == decoded && counted.Users.size() == first.Users.size(),
               "the count differs from the decode");
    // The count's one pass in short stretches, which cut the list at most
    // of its commas, wherever it decides.
    std::string copy(text);
    std::size_t n = 0;
    const auto pass =
        ravlo::internal::json::CountInOnePass(copy, n, 1 + text.size() % 61);
    FUZZ_CHECK(!pass || (*pass == decoded && n == first.Users.size()),
               "the count's pass in stretches differs from the decode");
    FUZZ_CHECK(copy == text, "the count's pass leaves the text changed");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Record first;
  const auto decoded = ravlo::DecodeJSON(text, first);

  // With room to spare after the text, as a body read from the network has,
  // so the parser reads it where it lies.
  std::string body;
  body.reserve(text.size() + 4096);
  body.assign(text);
  Record owned;
  const auto ownedDecoded =
      ravlo::internal::json::DecodeOwned(std::move(body), owned);
  FUZZ_CHECK(owned == first && ownedDecoded == decoded,
             "decoding in place differs from DecodeJSON");
  checkCount(text, first, decoded);

  const auto once = ravlo::EncodeJSON(first);
  FUZZ_CHECK(once.has_value(), "a decoded record does not encode");
  Record second;
  const auto back = ravlo::DecodeJSON(*once, second);
  FUZZ_CHECK(back.has_value(), "an encoded record does not decode");
  FUZZ_CHECK(second == first, "encode then decode changes the record");
  const auto twice = ravlo::EncodeJSON(second);
  FUZZ_CHECK(twice.has_value() && *twice == *once, "encoding is not stable");
  return 0;
}
