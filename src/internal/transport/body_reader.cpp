#include "internal/transport/body_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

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
// A body likely to grow past this gets the whole room it may take at once:
// one mapping of its own (the allocator maps anything past 32 MiB), never
// copied, grown in place, whose pages go back to the system as soon as it
// is freed. Bodies up to this come from the heap, whose freed memory the
// next body reuses but the system does not get back: were larger ones to
// come from there too, the heap would keep the peak of many of them at
// once, past any budget.
constexpr std::size_t kMaxReserve = std::size_t{1} << 20;

// The cap, the byte past it that tells an oversized body, and the slack.
std::size_t fullRoom(std::size_t maxBytes) {
  return maxBytes > SIZE_MAX - 1 - kPlainSlack ? SIZE_MAX
                                               : maxBytes + 1 + kPlainSlack;
}

std::size_t reserveFor(bool gzip, std::size_t announced, std::size_t maxBytes) {
  std::size_t likely = announced;
  if (gzip) {
    likely = announced > kMaxReserve / kGzipExpansion
                 ? SIZE_MAX
                 : announced * kGzipExpansion;
  }
  if (likely > kMaxReserve) return fullRoom(maxBytes);
  return std::min(likely, maxBytes) + kPlainSlack;
}

}  // namespace

BodyReader::BodyReader(bool gzip, std::size_t maxBytes,
                       std::optional<std::size_t> announced,
                       AnswerBudget* budget)
    : maxBytes_(maxBytes), share_(budget) {
  if (announced) {
    try {
      body_.reserve(reserveFor(gzip, *announced, maxBytes_));
    } catch (const std::bad_alloc&) {
      // Room ahead is a hint; the body grows as it comes instead.
    }
  }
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
  share_.Clear();
  return Fail(error_);
}

Result<void> BodyReader::TooLarge() {
  char text[96];
  std::snprintf(text, sizeof text, "response body larger than %zu bytes",
                maxBytes_);
  return Failed(text);
}

Result<void> BodyReader::OverBudget() {
  return Failed(share_.budget()->Exceeded());
}

// A copy holds the old buffer and the new one at once. Doubling goes on
// while the body is small; the next growth goes to the whole room in one
// step, so that a large body is copied once, while it is small. A budget
// covers the copy while it lasts.
Result<void> BodyReader::Grow(std::size_t size) {
  if (size <= body_.capacity()) return {};
  std::size_t target = std::max(size, body_.capacity() * 2);
  if (target > std::min(maxBytes_ / 2, kMaxReserve)) {
    target = std::max(size, fullRoom(maxBytes_));
  }
  const std::size_t held = share_.held();
  if (!body_.empty() && !share_.Cover(held + body_.size())) {
    share_.Trim(held);
    return OverBudget();
  }
  try {
    body_.reserve(target);
  } catch (const std::bad_alloc&) {
    share_.Trim(held);
    return Failed("out of memory for a body of " + std::to_string(size) +
                  " bytes");
  }
  share_.Trim(held);
  return {};
}

Result<void> BodyReader::Append(std::string_view decoded) {
  if (decoded.size() > maxBytes_ - body_.size()) return TooLarge();
  if (!share_.Cover(body_.size() + decoded.size())) return OverBudget();
  if (Result<void> g = Grow(body_.size() + decoded.size()); !g) return g;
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
    if (Result<void> g = Grow(size + std::min(kMinRoom, limit)); !g) {
      return g;
    }
    std::size_t room = std::min(
        {std::max<std::size_t>(body_.capacity() - size, 1), kMaxRoom, limit});
    // Decoded bytes are covered before they are written, a step at a time,
    // so that a share holds little beyond its body. When the budget has
    // nothing left, one uncovered byte tells whether more was coming.
    bool probe = false;
    if (share_.limited()) {
      room = std::min(room, BudgetShare::kStep);
      const std::size_t covered = share_.Reserve(size + room) - size;
      probe = covered == 0;
      room = probe ? 1 : std::min(room, covered);
    }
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
    if (probe && spare == 0) return OverBudget();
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
  // Handed over: no longer an answer in flight.
  share_.Clear();
  return std::move(body_);
}

}  // namespace ravlo::internal
