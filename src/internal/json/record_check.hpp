// Checking a list envelope in one pass, building no record.
//
// A caller that wants only the length of a list (and its failures) needs
// none of the values the DOM parser builds for each element, only whether
// decoding them would fail. So the list is indexed by simdjson's first pass
// (which checks the UTF-8, the control characters and where every text
// ends) a stretch at a time, and its tokens are walked once, in the DOM
// parser's grammar: every value is checked as the DOM parser checks it, and
// each record's fields by the decoder's rules, without a tape or a value.
//
// Wherever the answer is in doubt (a text that is not JSON, any other
// envelope, a number the parser refuses, nesting deeper than a record ever
// is) nothing is decided: the caller decodes the text the ordinary way,
// which says why.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/json/record_codec.hpp"

namespace ravlo::internal::json {

// Records nest a few levels; a deeper value is left to the DOM parser.
constexpr std::size_t kDeepestChecked = 64;

// The text of a list is indexed in stretches of about this many bytes, so
// that the index holds a stretch at a time, never a large page whole.
constexpr std::size_t kStretch = std::size_t{64} << 10;

// Where the list of {"key":[...]} opens and closes (its brackets), when the
// text is that envelope with JSON whitespace between its tokens; false for
// any other shape. What lies between is not looked at.
[[nodiscard]] bool ListBounds(std::string_view text, std::string_view key,
                              std::size_t& open, std::size_t& close);
// The end of a stretch of the list that starts at the separator `from`: the
// last comma past `past` and up to `span` bytes on that lies between a '}'
// and a '{' (most likely between two records), else the first one after,
// else `close`.
[[nodiscard]] std::size_t StretchEnd(std::string_view text, std::size_t from,
                                     std::size_t span, std::size_t past,
                                     std::size_t close);

// The tokens of one stretch, as simdjson's first pass finds them: where each
// starts. Every read goes through peek(), which gives '\0' past the last.
class Tokens {
 public:
  // Indexes `len` bytes at `text` (followed by SIMDJSON_PADDING readable
  // bytes) on the thread's indexer; false for a text its first pass refuses.
  bool Index(const char* text, std::size_t len);
  // Gives back the indexer's buffers when they outgrew what a thread keeps.
  static void Release();

  [[nodiscard]] char peek() const {
    return next_ < count_ ? static_cast<char>(text_[at_[next_]]) : '\0';
  }
  [[nodiscard]] const std::uint8_t* here() const { return text_ + at_[next_]; }
  void skip() { ++next_; }
  [[nodiscard]] bool done() const { return next_ == count_; }
  // The object or array whose opening bracket is the next token, up to its
  // `close`: each member read by `member` (false ends the walk), with a
  // comma between each two; false for any other shape. All of it is taken.
  template <class Member>
  [[nodiscard]] bool Members(char close, Member&& member) {
    ++next_;
    if (peek() == close) {
      ++next_;
      return true;
    }
    for (;;) {
      if (!member()) return false;
      const char after = peek();
      ++next_;
      if (after == close) return true;
      if (after != ',') return false;
    }
  }

  // The bytes between the quotes of the text that is the next token, when
  // its closing quote is the last byte before the token after (as it is
  // but for whitespace); false otherwise. Nothing is taken or checked.
  [[nodiscard]] bool Plain(std::string_view& inside) const {
    if (next_ + 1 >= count_) return false;
    const std::uint32_t open = at_[next_];
    const std::uint32_t close = at_[next_ + 1] - 1;
    if (close <= open || text_[close] != '"') return false;
    inside = {reinterpret_cast<const char*>(text_) + open + 1,
              close - open - 1};
    return true;
  }
  // The text whose opening quote is the next token, without its quotes,
  // unescaped into `scratch` when it has escapes; nullopt for a text the
  // parser refuses. The token is taken. The first pass found where the
  // text ends and checked every byte but for the escapes.
  [[nodiscard]] std::optional<std::string_view> Text(std::string& scratch) {
    std::string_view inside;
    if (!Plain(inside)) return spacedText(scratch);
    if (HasBackslash(inside)) return unescaped(inside, scratch);
    ++next_;
    return inside;
  }
  // A number, and whether it is an integer within 64 bits signed; false
  // for one the parser refuses. The token is taken.
  [[nodiscard]] bool Number(bool& int64);
  // true, false or null, as the next token; false for any other. Taken.
  [[nodiscard, gnu::always_inline]] bool Literal() {
    const std::uint8_t* p = here();
    const auto word = [](const char* w) {
      std::uint32_t v;
      std::memcpy(&v, w, sizeof v);
      return v;
    };
    std::uint32_t head;
    std::memcpy(&head, p, sizeof head);
    const bool ok =
        head == word("null") || head == word("true")
            ? EndsScalar(p[4])
            : head == word("fals") && p[4] == 'e' && EndsScalar(p[5]);
    next_ += ok;
    return ok;
  }
  // Any value, checked through to its end; false where in doubt.
  [[nodiscard]] bool Value(std::size_t depth);
  // What the DOM parser would call the value whose first byte is `c`.
  [[nodiscard]] static dom::element_type Kind(char c);

  // Whether a backslash lies in `s`, which is followed by readable bytes.
  [[nodiscard]] static bool HasBackslash(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    constexpr std::uint64_t kBackslashes = kOnes * '\\';
    const auto found = [&](std::size_t at) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + at, sizeof w);
      w ^= kBackslashes;
      return (w - kOnes) & ~w & kHighs;
    };
    std::size_t at = 0;
    for (; at + 8 <= s.size(); at += 8) {
      if (found(at) != 0) return true;
    }
    // The bytes past the end are masked off; a false find is only ever
    // above a true one.
    const std::size_t left = s.size() - at;
    return left != 0 &&
           (found(at) & ((std::uint64_t{1} << (8 * left)) - 1)) != 0;
  }
  // A byte that may follow a number or a literal.
  [[nodiscard]] static bool EndsScalar(std::uint8_t c) {
    return simdjson::internal::structural_or_whitespace[c];
  }

 private:
  std::optional<std::string_view> spacedText(std::string& scratch);
  std::optional<std::string_view> unescaped(std::string_view inside,
                                            std::string& scratch);

  const std::uint8_t* text_ = nullptr;
  const std::uint32_t* at_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t next_ = 0;
};

// The keys of the record before, where they lie in the page, so that a key
// is matched by one comparison of its bytes in the common case.
struct SeenKeys {
  static constexpr std::size_t kMost = 64;
  struct Seen {
    std::string_view key;
    int field = -1;
  };
  std::array<Seen, kMost> seen{};
};

// The one pass runs on simdjson's internal layer (its first pass, string
// unescaping and number parser), which keeps no promise between versions:
// on one it was not checked against, the page is decoded as before.
inline constexpr bool kOnePassChecked = simdjson::SIMDJSON_VERSION_MAJOR == 3 &&
                                        simdjson::SIMDJSON_VERSION_MINOR == 0;

template <class R>
class ListCheck {
 public:
  // `list` and `key` name the envelope and its one key. Nullopt where in
  // doubt; else the outcome, with `count` the elements a decode would have
  // taken. `json` is left as it was.
  static std::optional<Result<void>> Run(std::string& json,
                                         std::string_view list,
                                         std::string_view key,
                                         std::size_t& count,
                                         std::size_t stretch = kStretch) {
    if constexpr (!kOnePassChecked) return std::nullopt;
    ListCheck c(list, key);
    const std::size_t size = json.size();
    // The padding the first pass may read past the last stretch.
    json.resize(size + simdjson::SIMDJSON_PADDING);
    std::optional<Result<void>> out = c.page(json.data(), size, stretch);
    json.resize(size);
    Tokens::Release();
    if (out) count = c.count_;
    return out;
  }

 private:
  using Fields = RecordFields<R>;

  ListCheck(std::string_view list, std::string_view key)
      : list_(list), key_(key) {}

  std::string_view list_;
  std::string_view key_;
  std::size_t count_ = 0;
  std::optional<Error> mismatch_;
  std::optional<Error> failed_;
  SeenKeys keys_;
  std::string scratch_;

  std::optional<Result<void>> page(char* text, std::size_t size,
                                   std::size_t stretch) {
    std::size_t open = 0;
    std::size_t close = 0;
    if (!ListBounds({text, size}, key_, open, close)) return std::nullopt;
    std::size_t from = open;
    std::size_t span = stretch;
    std::size_t past = open;  // the end of the last stretch that failed
    while (from < close) {
      const std::size_t cut =
          StretchEnd({text, size}, from, span, std::max(from, past), close);
      const std::size_t count = count_;
      const bool mismatched = mismatch_.has_value();
      const bool failed = failed_.has_value();
      if (this->stretch(text, from, cut)) {
        from = cut;
        span = stretch;
        continue;
      }
      // Either that comma lay inside a value after all or the text is no
      // JSON: the stretch is undone and a longer one taken, until the rest
      // of the list is one stretch and the doubt is the text's.
      if (cut == close) return std::nullopt;
      past = cut;
      count_ = count;
      if (!mismatched) mismatch_.reset();
      if (!failed) failed_.reset();
      keys_ = SeenKeys();  // they may have been read with the brackets in
      span = 2 * (cut - from);
    }
    if (failed_) return std::unexpected(std::move(*failed_));
    if (mismatch_) return std::unexpected(std::move(*mismatch_));
    return Result<void>{};
  }

  // The elements between the separators at `from` and `cut` (the list's
  // brackets or commas between elements), read as the array "[...]": the
  // separators are its brackets for the while. Every element it takes is
  // then exactly one of the list's, and the list is JSON only if every
  // stretch is.
  bool stretch(char* text, std::size_t from, std::size_t cut) {
    const char saved[2] = {text[from], text[cut]};
    text[from] = '[';
    text[cut] = ']';
    Tokens t;
    const bool ok = t.Index(text + from, cut + 1 - from) && elements(t);
    text[from] = saved[0];
    text[cut] = saved[1];
    return ok;
  }

  bool elements(Tokens& t) {
    t.skip();  // [
    if (t.peek() == ']') {
      t.skip();
      return t.done();
    }
    for (;;) {
      const char c = t.peek();
      if (failed_) {
        // After a failure the rest is only checked, as a whole parse would.
        if (!t.Value(0)) return false;
      } else {
        ++count_;
        if (c == '{') {
          if (!record(t)) return false;
        } else if (c == 'n') {
          if (!t.Literal()) return false;
        } else {
          if (!t.Value(0)) return false;
          mismatch(Tokens::Kind(c), list_, key_, Fields::kName);
        }
      }
      const char after = t.peek();
      t.skip();
      if (after == ']') return t.done();
      if (after != ',') return false;
    }
  }

  void mismatch(dom::element_type got, std::string_view record,
                std::string_view key, std::string_view want) {
    if (!mismatch_) mismatch_ = Mismatch(got, record, key, want);
  }

  // The field a key names, -1 for none; at is its place in the record.
  int fieldOf(std::string_view key, bool inPage, std::size_t at) {
    const int i = FindKey(kKeyTable<R>, key);
    // An unescaped key lies in the page, which outlasts the walk.
    if (at < SeenKeys::kMost && inPage) keys_.seen[at] = {key, i};
    return i;
  }

  bool record(Tokens& t) {
    t.skip();  // {
    if (t.peek() == '}') {
      t.skip();
      return true;
    }
    for (std::size_t at = 0;; ++at) {
      if (t.peek() != '"') return false;
      int i = 0;
      std::string_view raw;
      if (at < SeenKeys::kMost && t.Plain(raw) &&
          SameKey(keys_.seen[at].key, raw)) {
        // the bytes of a key seen unescaped
        i = keys_.seen[at].field;
        t.skip();
      } else {
        const std::optional<std::string_view> key = t.Text(scratch_);
        if (!key) return false;
        i = fieldOf(*key, key->data() == raw.data(), at);
      }
      if (t.peek() != ':') return false;
      t.skip();
      const char c = t.peek();
      // null leaves every kind of field alone
      if (c == 'n') {
        if (!t.Literal()) return false;
      } else if (i < 0 || failed_) {
        if (!t.Value(1)) return false;
      } else if (!field(Fields::kFields[i], t, c)) {
        return false;
      }
      const char after = t.peek();
      t.skip();
      if (after == '}') return true;
      if (after != ',') return false;
    }
  }

  bool field(const Field<R>& fd, Tokens& t, char c) {
    return std::visit(
        [&](const auto& m) -> bool {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, std::string R::*>) {
            if (c == '"') return t.Text(scratch_).has_value();
            if (!t.Value(1)) return false;
            mismatch(Tokens::Kind(c), Fields::kName, fd.key, "text");
          } else if constexpr (std::is_same_v<M, bool R::*>) {
            if (c == 't' || c == 'f') return t.Literal();
            if (!t.Value(1)) return false;
            mismatch(Tokens::Kind(c), Fields::kName, fd.key, "flag");
          } else if constexpr (std::is_same_v<M, std::int64_t R::*>) {
            bool int64 = false;
            if (c == '-' || (c >= '0' && c <= '9')) {
              if (!t.Number(int64)) return false;
            } else if (!t.Value(1)) {
              return false;
            }
            // 1.0, 1e2 and values past int64 are numbers of another kind.
            if (!int64)
              mismatch(Tokens::Kind(c), Fields::kName, fd.key, "integer");
          } else if constexpr (std::is_same_v<M, Timestamp R::*>) {
            if (c == '"') {
              const std::optional<std::string_view> s = t.Text(scratch_);
              if (!s) return false;
              if (auto ts = ParseRFC3339(*s); !ts) {
                failed_ = BadTimestamp(*s, Fields::kName, fd.key, ts.error());
              }
              return true;
            }
            if (!t.Value(1)) return false;
            failed_ =
                Mismatch(Tokens::Kind(c), Fields::kName, fd.key, "timestamp");
          } else if constexpr (std::is_same_v<M, Any R::*>) {
            return t.Value(1);
          } else {
            return false;  // a list inside: left to the DOM parser
          }
          return true;
        },
        fd.member);
  }
};

}  // namespace ravlo::internal::json
