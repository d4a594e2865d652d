/*
 * Finds the list inside an envelope, cuts it into stretches and checks the tokens of each without
 * building values. ListBounds and StretchEnd choose the bytes; Tokens::Index then runs simdjson's
 * first pass over them, and the other Tokens methods walk the positions it found. Those positions
 * live in one indexer per thread, so a Tokens is usable only until the next Index or Release on
 * its thread. A false or empty result means undecided, not a described error.
 */
#include "internal/json/record_check.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace ravlo::internal::json {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// A comma between a '}' and a '{', whitespace aside.
bool betweenRecords(std::string_view text, std::size_t at) {
  std::size_t before = at;
  while (before > 0 && isSpace(text[before - 1])) --before;
  std::size_t after = at + 1;
  while (after < text.size() && isSpace(text[after])) ++after;
  return before > 0 && text[before - 1] == '}' && after < text.size() &&
         text[after] == '{';
}

}  // namespace

// With the key users, {"users":[ {} ]} gives open 9 and close 14. The text is read inwards from
// both ends, so the cost doesn't grow with the list.
bool ListBounds(std::string_view text, std::string_view key, std::size_t& open,
                std::size_t& close) {
  std::size_t p = 0;
  const auto take = [&](char c) {
    while (p < text.size() && isSpace(text[p])) ++p;
    if (p == text.size() || text[p] != c) return false;
    ++p;
    return true;
  };
  if (!take('{') || !take('"') || text.substr(p, key.size()) != key) {
    return false;
  }
  p += key.size();
  // The key's closing quote follows it at once: "users " is another key.
  if (p == text.size() || text[p] != '"') return false;
  ++p;
  if (!take(':') || !take('[')) return false;
  open = p - 1;
  std::size_t q = text.size();
  // Stopping at p keeps the closing brackets from being matched before the opening one:
  // {"users":[} fails here.
  const auto back = [&](char c) {
    while (q > p && isSpace(text[q - 1])) --q;
    if (q == p || text[q - 1] != c) return false;
    --q;
    return true;
  };
  if (!back('}') || !back(']')) return false;
  close = q;
  return true;
}

// With from 0, span 100, close 250 and record commas at 80 and 170, the first cut is 80. If that
// stretch fails, the caller retries with past 80 and span 160; nothing lies in 81 to 160, so the
// forward search returns 170.
std::size_t StretchEnd(std::string_view text, std::size_t from,
                       std::size_t span, std::size_t past, std::size_t close) {
  if (close - from <= span) return close;
  for (std::size_t at = from + span; at > past; --at) {
    if (text[at] == ',' && betweenRecords(text, at)) return at;
  }
  // Starting beyond past as well as the span means a retry can't return a cut that already failed.
  for (std::size_t at = std::max(from + span, past) + 1; at < close; ++at) {
    if (text[at] == ',' && betweenRecords(text, at)) return at;
  }
  return close;
}

namespace {

// As the DOM parser's (record_codec.cpp): a page's index is given back
// once it is checked, a run's small answers keep theirs.
constexpr std::size_t kKeptCapacity = std::size_t{64} << 10;

struct Indexer {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> impl;
  std::size_t capacity = 0;
};

Indexer& threadIndexer() {
  thread_local Indexer indexer;
  return indexer;
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

bool Tokens::Index(const char* text, std::size_t len) {
  Indexer& x = threadIndexer();
  if (!x.impl || x.capacity < len) {
    // Cleared first, so that a failed allocation leaves no capacity recorded for buffers that
    // don't exist.
    x.capacity = 0;
    if (!x.impl) {
      if (simdjson::get_active_implementation()
              ->create_dom_parser_implementation(len,
                                                 simdjson::DEFAULT_MAX_DEPTH,
                                                 x.impl) != simdjson::SUCCESS) {
        x.impl.reset();
        return false;
      }
    } else if (x.impl->set_capacity(len) != simdjson::SUCCESS) {
      x.impl.reset();
      return false;
    }
    x.capacity = len;
  }
  text_ = reinterpret_cast<const std::uint8_t*>(text);
  if (x.impl->stage1(text_, len, simdjson::stage1_mode::regular) !=
      simdjson::SUCCESS) {
    return false;
  }
  // Borrowed from the indexer, not copied.
  at_ = x.impl->structural_indexes.get();
  count_ = x.impl->n_structural_indexes;
  next_ = 0;
  return true;
}

void Tokens::Release() {
  Indexer& x = threadIndexer();
  // A capacity of exactly 65536 bytes is kept; a larger one is freed, which leaves earlier token
  // positions dangling.
  if (x.capacity > kKeptCapacity) {
    x.impl.reset();
    x.capacity = 0;
  }
}

// For "ab" followed by a space and a colon, the next token is at offset 5; end steps back to 4,
// just past the closing quote, and the view is the 2 bytes between the quotes.
std::optional<std::string_view> Tokens::spacedText(std::string& scratch) {
  if (next_ + 1 >= count_) return std::nullopt;
  // Whitespace after the closing quote.
  const std::uint32_t open = at_[next_];
  std::uint32_t end = at_[next_ + 1];
  while (end > open + 1 && isSpace(static_cast<char>(text_[end - 1]))) --end;
  if (end <= open + 1 || text_[end - 1] != '"') return std::nullopt;
  const std::string_view inside(reinterpret_cast<const char*>(text_) + open + 1,
                                end - open - 2);
  if (HasBackslash(inside)) return unescaped(inside, scratch);
  ++next_;
  return inside;
}

std::optional<std::string_view> Tokens::unescaped(std::string_view inside,
                                                  std::string& scratch) {
  // As the DOM parser unescapes it, which checks each escape.
  scratch.resize(inside.size() + simdjson::SIMDJSON_PADDING);
  // The padding is there because the unescaper writes in blocks that can run past the text's end.
  // The returned view points into scratch and lasts only until scratch is used again.
  std::uint8_t* to = reinterpret_cast<std::uint8_t*>(scratch.data());
  const std::uint8_t* last = threadIndexer().impl->parse_string(
      reinterpret_cast<const std::uint8_t*>(inside.data()), to);
  if (last == nullptr) return std::nullopt;
  ++next_;
  return std::string_view(scratch.data(), static_cast<std::size_t>(last - to));
}

bool Tokens::Number(bool& int64) {
  const std::uint8_t* p = here();
  const std::uint8_t* q = p + (*p == '-');
  // Most are short integers: a digit, or up to 18 without a leading zero,
  // which always fit.
  std::size_t digits = 0;
  // A leading zero counts as the whole number, so 01 fails the EndsScalar test and goes to the
  // full parser, which refuses it.
  if (*q == '0') {
    digits = 1;
  } else {
    while (isDigit(q[digits]) && digits < 19) ++digits;
  }
  if (digits > 0 && digits < 19 && EndsScalar(q[digits])) {
    int64 = true;
    ++next_;
    return true;
  }
  simdjson::ondemand::number n;
  if (simdjson::SIMDJSON_BUILTIN_IMPLEMENTATION::numberparsing::parse_number(
          p, n) != simdjson::SUCCESS) {
    return false;
  }
  // Unsigned values above the signed range, such as 9223372036854775808, are valid numbers but
  // leave int64 false, as 1.5 does.
  int64 =
      n.get_number_type() == simdjson::ondemand::number_type::signed_integer;
  ++next_;
  return true;
}

// Judges by the first byte alone, so integers are DOUBLE too, as is any unknown byte; callers
// check the value before asking.
dom::element_type Tokens::Kind(char c) {
  switch (c) {
    case '{':
      return dom::element_type::OBJECT;
    case '[':
      return dom::element_type::ARRAY;
    case '"':
      return dom::element_type::STRING;
    case 't':
    case 'f':
      return dom::element_type::BOOL;
    case 'n':
      return dom::element_type::NULL_VALUE;
    default:
      return dom::element_type::DOUBLE;
  }
}

bool Tokens::Value(std::size_t depth) {
  std::string scratch;
  const char c = peek();
  switch (c) {
    case '{':
      // An object or array at depth 64 is refused, which bounds the recursion.
      return depth < kDeepestChecked && Members('}', [&] {
               if (peek() != '"' || !Text(scratch) || peek() != ':') {
                 return false;
               }
               ++next_;
               return Value(depth + 1);
             });
    case '[':
      return depth < kDeepestChecked &&
             Members(']', [&] { return Value(depth + 1); });
    case '"':
      return Text(scratch).has_value();
    case 't':
    case 'f':
    case 'n':
      return Literal();
    default:
      if (c == '-' || isDigit(static_cast<std::uint8_t>(c))) {
        bool int64 = false;
        return Number(int64);
      }
      // The '\0' that peek() gives past the last token ends up here, so a truncated value is
      // refused.
      return false;
  }
}

}  // namespace ravlo::internal::json
