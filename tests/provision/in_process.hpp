// What the in-process tests of the steps and of whole runs share: streams
// read back in memory, fixed clocks, a context on both.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "provision/run_context.hpp"

namespace ravlo::test {

// A stream whose bytes a test reads back. Nothing flushes it but the code
// under test, so what is visible was flushed there.
struct MemoryStream {
  MemoryStream() : file(open_memstream(&buf, &len)) {}
  ~MemoryStream() {
    std::fclose(file);
    std::free(buf);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  [[nodiscard]] std::string text() const { return std::string(buf, len); }

  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* file;
};

// Standard input holding `text`.
struct InputStream {
  explicit InputStream(std::string text)
      : bytes(std::move(text)),
        file(bytes.empty() ? std::fopen("/dev/null", "r")
                           : fmemopen(bytes.data(), bytes.size(), "r")) {}
  ~InputStream() { std::fclose(file); }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  std::string bytes;
  std::FILE* file;
};

// What is left to read of `in`.
inline std::string Rest(std::FILE* in) {
  std::string rest;
  for (int c; (c = std::fgetc(in)) != EOF;) rest += static_cast<char>(c);
  return rest;
}

// The wall clock stands at 2023-11-14T22:13:20.25Z, in a zone one hour
// east of UTC; each reading of the monotonic clock is 1.5 s after the last.
inline provision::Clocks FixedClocks() {
  using namespace std::chrono;
  const auto wall =
      system_clock::time_point(seconds(1'700'000'000)) + milliseconds(250);
  return {
      .monotonic =
          [t = steady_clock::time_point()]() mutable {
            return t += milliseconds(1500);
          },
      .wall = [wall] { return wall; },
      .local =
          [](system_clock::time_point at) {
            const std::time_t east = system_clock::to_time_t(at) + 3600;
            std::tm tm{};
            gmtime_r(&east, &tm);
            tm.tm_gmtoff = 3600;
            return tm;
          },
  };
}

// A run context on memory streams and the fixed clocks.
struct Captured {
  explicit Captured(std::string input = "")
      : in(std::move(input)),
        ctx{.console = provision::Console(out.file, err.file, in.file),
            .clocks = FixedClocks()} {}

  MemoryStream out, err;
  InputStream in;
  provision::RunContext ctx;
};

}  // namespace ravlo::test
