// The config file reader, on any bytes: it always ends, and every value it
// gives is a non-empty string free of control bytes, with the line it came
// from; a failure names the file and a line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.hpp"
#include "cli/config_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto profiles = ravlo::cli::ParseConfig(text, "f.toml");
  if (!profiles) {
    FUZZ_CHECK(profiles.error().starts_with("f.toml:"),
               "failure names the file");
    return 0;
  }
  for (const auto& [name, p] : *profiles) {
    for (const ravlo::cli::ConfigValue* v :
         {&p.url, &p.tokenFile, &p.trustFile, &p.proxy}) {
      if (v->line == 0) {
        FUZZ_CHECK(v->text.empty(), "a value not given is empty");
        continue;
      }
      FUZZ_CHECK(!v->text.empty(), "a value given is not empty");
      for (char c : v->text) {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
                   "no control byte in a value");
      }
    }
  }
  return 0;
}
