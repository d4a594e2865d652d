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

Result<void> BodyReader::Failed(std::string text) {
  error_ = std::move(text);
  // What was read is of no use now; give its memory back at once.
  std::string().swap(body_);
  return Fail(error_);
}

Result<void> BodyReader::TooLarge() {
  char text[96];
  std::snprintf(text, sizeof text, "response body larger than %zu bytes",
                maxBytes_);
  return Failed(text);
}

// A copy holds the old buffer and the new one at once, so copying a body
// past half the cap would hold more than the cap. Doubling stops past a
// quarter of the cap; the next growth goes to the cap (and the byte past it
// that tells an oversized body, and the slack of a parser) in one step.
void BodyReader::Grow(std::size_t size) {
  if (size <= body_.capacity()) return;
  const std::size_t full = maxBytes_ > SIZE_MAX - 1 - kPlainSlack
                               ? SIZE_MAX
                               : maxBytes_ + 1 + kPlainSlack;
  std::size_t target = std::max(size, body_.capacity() * 2);
  if (target > maxBytes_ / 2) target = std::max(size, full);
  body_.reserve(target);
}

Result<void> BodyReader::Append(std::string_view decoded) {
  if (decoded.size() > maxBytes_ - body_.size()) return TooLarge();
  Grow(body_.size() + decoded.size());
  body_.append(decoded);
  return {};
}

Result<void> BodyReader::Write(std::string_view bytes) {
  if (!error_.empty()) return Fail(error_);
  if (!z_) return Append(bytes);
  return Inflate(bytes);
}

// Decodes straight into the body's spare room, which grows as the string
// does, so that no decoded byte is copied.
Result<void> BodyReader::Inflate(std::string_view bytes) {
  constexpr std::size_t kMinRoom = 16 * 1024;
  constexpr std::size_t kMaxRoom = std::size_t{1} << 30;  // fits a uInt
  z_stream& s = z_->s;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  for (;;) {
    if (z_->ended) {
      if (s.avail_in == 0) return {};
      // Several gzip members in a row make one body, decoded in turn.
      if (*s.next_in != 0x1f) {
        return Failed("gzip: invalid data after the end of the stream");
      }
      inflateReset(&s);
      z_->ended = false;
    }
    if (s.avail_in > 0) z_->inStream = true;
    const std::size_t size = body_.size();
    // One byte past the limit is room enough to tell that the body
    // exceeds it.
    const std::size_t left = maxBytes_ - size;
    const std::size_t limit = left == SIZE_MAX ? left : left + 1;
    if (body_.capacity() - size < std::min(kMinRoom, limit)) {
      Grow(size + std::min(kMinRoom, limit));
    }
    const std::size_t room = std::min(
        {std::max<std::size_t>(body_.capacity() - size, 1), kMaxRoom, limit});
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
      return Failed(std::string("gzip: ") + (s.msg ? s.msg : "invalid data"));
    }
    if (body_.size() > maxBytes_) return TooLarge();
    if (rc == Z_STREAM_END) {
      z_->inStream = false;
      z_->ended = true;
    } else if (spare != 0) {
      return {};  // all input taken, all output given: wait for more
    }
  }
}

Result<std::string> BodyReader::Finish() {
  if (!error_.empty()) return Fail(error_);
  if (z_ && z_->inStream) {
    Result<void> cut = Failed("gzip: unexpected end of the compressed body");
    return std::unexpected(cut.error());
  }
  return std::move(body_);
}

}  // namespace ravlo::internal
