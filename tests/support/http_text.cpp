/*
 * Builds compressed bodies and complete HTTP/1.1 answers as plain strings. Both gzip functions
 * feed one streaming compressor slice by slice, so the input need not be in memory as a whole.
 */
#include "support/http_text.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

namespace ravlo::test {
namespace {

// One gzip member of the slices that `next` hands out until it gives an
// empty one. Slices stay under 4 GiB, as zlib counts input in 32 bits.
std::string gzipStream(const std::function<std::string_view()>& next) {
  z_stream s{};
  // Adding 16 to the window bits selects a gzip wrapper instead of a zlib one.
  deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8,
               Z_DEFAULT_STRATEGY);
  std::string out;
  char buf[64 * 1024];
  std::string_view slice = next();
  for (;;) {
    // Looks one slice ahead, as the last one must go in with Z_FINISH. A slice therefore has to
    // stay valid through one more call of next(). Empty input finishes at once, as a valid empty
    // member.
    const std::string_view following = slice.empty() ? slice : next();
    const int flush = following.empty() ? Z_FINISH : Z_NO_FLUSH;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(slice.data()));
    s.avail_in = static_cast<uInt>(slice.size());
    do {
      s.next_out = reinterpret_cast<Bytef*>(buf);
      s.avail_out = sizeof buf;
      deflate(&s, flush);
      out.append(buf, sizeof buf - s.avail_out);
    } while (s.avail_out == 0);
    // A full output buffer may mean more is waiting, so the loop above ends only when deflate
    // leaves room.
    if (flush == Z_FINISH) break;
    slice = following;
  }
  deflateEnd(&s);
  return out;
}

}  // namespace

std::string Gzip(const std::string& data) {
  std::string_view rest = data;
  return gzipStream([&rest] {
    const std::string_view slice = rest.substr(0, 1 << 20);
    rest.remove_prefix(slice.size());
    return slice;
  });
}

std::string GzipOfZeros(std::size_t bytes) {
  static const std::string zeros(1 << 20, '0');
  // For 3000000 bytes the slices are 1048576, 1048576 and 902848, then an empty one; all view the
  // same static block.
  return gzipStream([&bytes] {
    const std::size_t n = std::min(bytes, zeros.size());
    bytes -= n;
    return std::string_view(zeros.data(), n);
  });
}

std::string Answer(const std::string& statusLine, const std::string& body,
                   const std::string& extra) {
  return statusLine + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extra + "\r\n" + body;
}

std::string ChunkedAnswer(const std::string& statusLine,
                          const std::string& body, const std::string& trailer,
                          const std::string& extra) {
  std::string out =
      statusLine + "\r\nTransfer-Encoding: chunked\r\n" + extra + "\r\n";
  char size[32];
  // A body of 2500 bytes gives chunks headed 3e8, 3e8 and 1f4. An empty body gives none, since a
  // chunk of size 0 would already end the message.
  for (std::size_t at = 0; at < body.size(); at += 1000) {
    const std::string chunk = body.substr(at, 1000);
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size + chunk + "\r\n";
  }
  return out + "0\r\n" + trailer + "\r\n";
}

}  // namespace ravlo::test
