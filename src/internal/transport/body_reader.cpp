#include "internal/transport/body_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace ravlo::internal {

struct BodyReader::Zlib {
  z_stream s{};
  bool inStream = false;  // inside a gzip member: its end is still owed
  bool ended = false;     // a member ended; more input must start another
};

namespace {

// Reserved room is address space until it is written, while each regrowth
// copies the body into fresh pages (a page fault apiece). So a plain body
// gets its announced length, with room past the end for a reader that
// parses it in place, and a compressed one what it is likely to decode to:
// gzip shrinks JSON to a tenth or less, rarely past 1/64.
constexpr std::size_t kPlainSlack = 64;
constexpr std::size_t kGzipExpansion = 64;
constexpr std::size_t kMaxReserve = std::size_t{16} << 20;

std::size_t reserveFor(bool gzip, std::size_t announced, std::size_t cap) {
  cap = std::min(cap, kMaxReserve);
  if (!gzip) return std::min(cap, announced) + kPlainSlack;
  return announced >= cap / kGzipExpansion ? cap : announced * kGzipExpansion;
}

}  // namespace

BodyReader::BodyReader(bool gzip, std::size_t maxBytes,
                       std::optional<std::size_t> announced)
    : maxBytes_(maxBytes) {
  if (announced) body_.reserve(reserveFor(gzip, *announced, maxBytes_));
  if (gzip) {
    z_ = std::make_unique<Zlib>();
    // 16 + MAX_WBITS: gzip framing, header and CRC-32/length trailer checked.
    if (inflateInit2(&z_->s, 16 + MAX_WBITS) != Z_OK) {
      error_ = "gzip: cannot start the decoder";
    }
  }
}

BodyReader::~BodyReader() {
  if (z_) inflateEnd(&z_->s);
}

void BodyReader::SetTooLarge() {
  char text[96];
  std::snprintf(text, sizeof text, "response body larger than %zu bytes",
                maxBytes_);
  error_ = text;
}

bool BodyReader::Append(std::string_view decoded) {
  if (decoded.size() > maxBytes_ - body_.size()) {
    SetTooLarge();
    return false;
  }
  body_.append(decoded);
  return true;
}

bool BodyReader::Write(std::string_view bytes) {
  if (!error_.empty()) return false;
  if (!z_) return Append(bytes);
  return Inflate(bytes);
}

// Decodes straight into the body's spare room, which grows as the string
// does, so that no decoded byte is copied.
bool BodyReader::Inflate(std::string_view bytes) {
  constexpr std::size_t kMinRoom = 16 * 1024;
  constexpr std::size_t kMaxRoom = std::size_t{1} << 30;  // fits a uInt
  z_stream& s = z_->s;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  for (;;) {
    if (z_->ended) {
      if (s.avail_in == 0) return true;
      // Several gzip members in a row make one body, decoded in turn.
      if (*s.next_in != 0x1f) {
        error_ = "gzip: invalid data after the end of the stream";
        return false;
      }
      inflateReset(&s);
      z_->ended = false;
    }
    if (s.avail_in > 0) z_->inStream = true;
    const std::size_t size = body_.size();
    // One byte past the limit is room enough to tell that the body
    // exceeds it.
    const std::size_t left = maxBytes_ - size;
    const std::size_t room =
        std::min({std::max(body_.capacity() - size, kMinRoom), kMaxRoom,
                  left == SIZE_MAX ? left : left + 1});
    int rc = Z_OK;
    std::size_t spare = 0;
    body_.resize_and_overwrite(size + room, [&](char* p, std::size_t) {
      s.next_out = reinterpret_cast<Bytef*>(p + size);
      s.avail_out = static_cast<uInt>(room);
      rc = inflate(&s, Z_NO_FLUSH);
      spare = s.avail_out;
      return size + room - spare;
    });
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      error_ = std::string("gzip: ") + (s.msg ? s.msg : "invalid data");
      return false;
    }
    if (body_.size() > maxBytes_) {
      SetTooLarge();
      return false;
    }
    if (rc == Z_STREAM_END) {
      z_->inStream = false;
      z_->ended = true;
    } else if (spare != 0) {
      return true;  // all input taken, all output given: wait for more
    }
  }
}

bool BodyReader::Finish() {
  if (!error_.empty()) return false;
  if (z_ && z_->inStream) {
    error_ = "gzip: unexpected end of the compressed body";
    return false;
  }
  return true;
}

}  // namespace ravlo::internal
