// How errors quote URLs that come from outside (a Location, a base URL, a
// proxy): redacted, and cut to a bounded length on a UTF-8 boundary. For any
// text, redacting is idempotent and keeps no user info, quoting never grows
// past its bound, and redacting the URLs inside a longer text is idempotent
// too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "internal/transport/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace ravlo::internal;
  const std::string_view s(reinterpret_cast<const char*>(data), size);

  const std::string redacted = RedactUrl(s);
  FUZZ_CHECK(RedactUrl(redacted) == redacted, "RedactUrl is not idempotent");
  // What stood before the last "@" of the authority is gone.
  const std::size_t scheme = s.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t end = s.find_first_of("/?#", start);
  const std::string_view authority = s.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos && at > 0) {
    FUZZ_CHECK(redacted.substr(start, 5) == "xxxxx",
               "user info kept by RedactUrl");
  }

  const std::string quoted = QuoteUrl(s);
  if (redacted.size() <= kQuotedUrlBytes) {
    FUZZ_CHECK(quoted == redacted, "a short URL quoted otherwise");
  } else {
    FUZZ_CHECK(quoted.size() <= kQuotedUrlBytes + 40,
               "a long URL quoted past its bound");
    const std::size_t cut = quoted.rfind("... (");
    FUZZ_CHECK(cut != std::string::npos && cut <= kQuotedUrlBytes,
               "a long URL quoted without what was left out");
    FUZZ_CHECK(redacted.starts_with(quoted.substr(0, cut)),
               "the quote is not the URL's start");
    FUZZ_CHECK(cut == redacted.size() ||
                   (static_cast<unsigned char>(redacted[cut]) & 0xc0) != 0x80,
               "a URL cut inside a UTF-8 sequence");
  }

  const std::string inText = RedactUrlsIn(s);
  FUZZ_CHECK(RedactUrlsIn(inText) == inText, "RedactUrlsIn is not idempotent");
  return 0;
}
