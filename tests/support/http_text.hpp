// Hand-made HTTP/1.1 answers for the bare TLS peer (RawTlsPeer).
#pragma once

#include <cstddef>
#include <string>

namespace ravlo::test {

// `data` as one gzip member.
[[nodiscard]] std::string Gzip(const std::string& data);
// `bytes` ASCII zeros as one gzip member, about a thousandth of their size,
// without holding them all: a decompression bomb.
[[nodiscard]] std::string GzipOfZeros(std::size_t bytes);

// The status line, Content-Length, the `extra` header lines (each ending in
// "\r\n"), the blank line and the body.
[[nodiscard]] std::string Answer(const std::string& statusLine,
                                 const std::string& body,
                                 const std::string& extra = "");

// The same with a chunked body (cut in chunks of at most 1000 bytes), its
// `trailer` lines (each ending in "\r\n") after the last chunk.
[[nodiscard]] std::string ChunkedAnswer(const std::string& statusLine,
                                        const std::string& body,
                                        const std::string& trailer = "",
                                        const std::string& extra = "");

}  // namespace ravlo::test
