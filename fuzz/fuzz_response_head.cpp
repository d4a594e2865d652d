// The response head as curl's header callback hands it over, one line at a
// time, from a server that may send anything. Whatever the lines, the status
// is 0 or three digits that the status text begins with, the texts hold no
// line feed and end in no blank, and once complete the head changes no
// more. (A bare CR inside a line is the server's text, kept as sent and
// escaped wherever it is shown.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "internal/transport/response_head.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  ravlo::internal::ResponseHead head;
  bool wasComplete = false;
  int statusThen = 0;
  std::string locationThen;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    const std::size_t n = eol == std::string_view::npos ? rest.size() : eol + 1;
    head.Feed(rest.substr(0, n));
    rest.remove_prefix(n);

    const int status = head.status();
    const std::string& text = head.statusText();
    FUZZ_CHECK(status == 0 || (status >= 100 && status <= 999),
               "a status that is not three digits");
    if (status != 0) {
      FUZZ_CHECK(text.starts_with(std::to_string(status)),
                 "a status text that does not begin with its code");
    }
    for (const std::string* t : {&text, &head.location()}) {
      FUZZ_CHECK(t->find('\n') == std::string::npos, "a line feed kept");
      FUZZ_CHECK(t->empty() || std::string_view(" \t\r").find(t->back()) ==
                                   std::string_view::npos,
                 "a blank kept at the end");
    }
    FUZZ_CHECK(!head.complete() || status >= 200,
               "a head complete without a final status");
    if (wasComplete) {
      FUZZ_CHECK(head.complete() && status == statusThen &&
                     head.location() == locationThen,
                 "a complete head changed by a trailer");
    }
    wasComplete = head.complete();
    statusThen = status;
    locationThen = head.location();
  }
  return 0;
}
