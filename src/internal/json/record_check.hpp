// Checking a list envelope in one pass, building no record.
//
// A caller that wants only the length of a list (and its failures) needs
// none of the values the DOM parser builds for each element, only whether
// decoding them would fail. simdjson's On-Demand API indexes the text and
// hands out each value where it lies, so this walks the page once, touching
// every value so that each byte is checked as the DOM parser checks it, and
// applies the decoder's rules to each record's fields.
//
// The On-Demand API does not check what is never visited, and its failures
// are not the DOM parser's, so wherever the answer is in doubt (a text that
// is not JSON, any other envelope, a number the parser refuses, nesting
// deeper than a record ever is) nothing is decided: the caller decodes the
// text the ordinary way, which says why.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "internal/json/record_codec.hpp"

namespace ravlo::internal::json {

namespace od = simdjson::ondemand;

// The thread's On-Demand parser, ready for a text of `size` bytes; null
// when it cannot be had. ReleaseOnDemandParser gives back its buffers when
// they outgrew what a thread keeps.
[[nodiscard]] od::parser* OnDemandParser(std::size_t size);
void ReleaseOnDemandParser();

[[nodiscard]] dom::element_type DomType(od::json_type t);

// Each of these reads a value of type `t` to its end, checking it as the
// DOM parser would; false where in doubt. Every value must be read so: one
// left unread is skipped by the parser, which counts brackets and checks
// nothing else.
[[nodiscard]] bool CheckValue(od::value v, od::json_type t, std::size_t depth);
// A text: its escapes.
[[nodiscard]] bool CheckText(od::value v);
// A number, and which kind it is.
[[nodiscard]] bool CheckNumber(od::value v, od::number_type& type);
// The key of `f`, unescaped (into the parser's buffer) when it has escapes;
// nullopt where in doubt.
[[nodiscard]] std::optional<std::string_view> KeyOf(od::field& f);

// Records nest a few levels; a deeper value is left to the DOM parser.
constexpr std::size_t kDeepestChecked = 64;

// The text of a list is parsed in stretches of about this many bytes, so
// that the parser indexes a stretch at a time, never a large page whole.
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

// The keys of the record before, where they lie in the page, so that a key
// is matched by one comparison of its bytes in the common case.
struct SeenKeys {
  static constexpr std::size_t kMost = 64;
  static constexpr std::size_t kLongest = 32;  // read past a key: padding
  struct Seen {
    const char* at = nullptr;
    std::size_t size = 0;
    int field = -1;
  };
  std::array<Seen, kMost> seen{};
};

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
    ListCheck c(list, key);
    const std::size_t size = json.size();
    // The padding the parser reads past the last stretch.
    json.resize(size + simdjson::SIMDJSON_PADDING);
    std::optional<Result<void>> out = c.page(json.data(), size, stretch);
    json.resize(size);
    ReleaseOnDemandParser();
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
      past = cut;
      // Either that comma lay inside a value after all or the text is no
      // JSON: the stretch is undone and a longer one taken, until the rest
      // of the list is one stretch and the doubt is the text's.
      if (cut == close) return std::nullopt;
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
  // separators are its brackets for the while, and the byte after it a
  // space, which the parser, should it look past the end, takes for no
  // token. Every element it takes is then exactly one of the list's, and
  // the list is JSON only if every stretch is.
  bool stretch(char* text, std::size_t from, std::size_t cut) {
    const std::size_t len = cut + 1 - from;
    od::parser* parser = OnDemandParser(len);
    if (parser == nullptr) return false;
    const char saved[3] = {text[from], text[cut], text[cut + 1]};
    text[from] = '[';
    text[cut] = ']';
    text[cut + 1] = ' ';
    const bool ok = elements(*parser, text + from, len);
    text[from] = saved[0];
    text[cut] = saved[1];
    text[cut + 1] = saved[2];
    return ok;
  }

  bool elements(od::parser& parser, const char* at, std::size_t len) {
    od::document doc;
    if (parser.iterate(at, len, len + simdjson::SIMDJSON_PADDING).get(doc)) {
      return false;
    }
    od::array list;
    if (doc.get_array().get(list)) return false;
    for (auto item : list) {
      od::value v;
      od::json_type t;
      if (std::move(item).get(v) || v.type().get(t)) return false;
      if (failed_) {
        // After a failure the rest is only checked, as a whole parse would.
        if (!CheckValue(v, t, 0)) return false;
        continue;
      }
      ++count_;
      if (t == od::json_type::object) {
        od::object o;
        if (v.get_object().get(o) || !record(o)) return false;
        continue;
      }
      if (t != od::json_type::null) mismatch(t, list_, key_, Fields::kName);
      if (!CheckValue(v, t, 0)) return false;
    }
    const char* after = nullptr;
    return doc.current_location().get(after) == simdjson::OUT_OF_BOUNDS;
  }

  void mismatch(od::json_type t, std::string_view record, std::string_view key,
                std::string_view want) {
    if (!mismatch_) mismatch_ = Mismatch(DomType(t), record, key, want);
  }

  // The field that `f` names, -1 for none, -2 where in doubt.
  int fieldOf(od::field& f, std::size_t at) {
    const char* raw = f.key().raw();
    if (at < SeenKeys::kMost) {
      const SeenKeys::Seen& s = keys_.seen[at];
      if (s.at != nullptr && raw[s.size] == '"' &&
          SameKey({s.at, s.size}, {raw, s.size})) {
        return s.field;
      }
    }
    const std::optional<std::string_view> k = KeyOf(f);
    if (!k) return -2;
    const int i = FindKey(kKeyTable<R>, *k);
    // A key without escapes is its own bytes in the page.
    if (at < SeenKeys::kMost && k->data() == raw &&
        k->size() <= SeenKeys::kLongest) {
      keys_.seen[at] = {raw, k->size(), i};
    }
    return i;
  }

  bool record(od::object o) {
    std::size_t at = 0;
    for (auto item : o) {
      od::field f;
      if (std::move(item).get(f)) return false;
      const int i = fieldOf(f, at++);
      if (i == -2) return false;
      od::value v = f.value();
      od::json_type t;
      if (v.type().get(t)) return false;
      // null leaves every kind of field alone
      if (i < 0 || failed_ || t == od::json_type::null) {
        if (!CheckValue(v, t, 1)) return false;
      } else if (!field(Fields::kFields[i], v, t)) {
        return false;
      }
    }
    return true;
  }

  bool field(const Field<R>& fd, od::value v, od::json_type t) {
    return std::visit(
        [&](const auto& m) -> bool {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, std::string R::*>) {
            if (t == od::json_type::string) return CheckText(v);
            mismatch(t, Fields::kName, fd.key, "text");
          } else if constexpr (std::is_same_v<M, bool R::*>) {
            if (t == od::json_type::boolean) {
              bool b = false;
              return !v.get_bool().get(b);
            }
            mismatch(t, Fields::kName, fd.key, "flag");
          } else if constexpr (std::is_same_v<M, std::int64_t R::*>) {
            if (t == od::json_type::number) {
              od::number_type type;
              if (!CheckNumber(v, type)) return false;
              // 1.0, 1e2 and values past int64 are numbers of another kind.
              if (type != od::number_type::signed_integer) {
                mismatch(t, Fields::kName, fd.key, "integer");
              }
              return true;
            }
            mismatch(t, Fields::kName, fd.key, "integer");
          } else if constexpr (std::is_same_v<M, Timestamp R::*>) {
            if (t == od::json_type::string) {
              std::string_view s;
              if (v.get_string().get(s)) return false;
              if (auto ts = ParseRFC3339(s); !ts) {
                failed_ = BadTimestamp(s, Fields::kName, fd.key, ts.error());
              }
              return true;
            }
            failed_ = Mismatch(DomType(t), Fields::kName, fd.key, "timestamp");
          } else if constexpr (!std::is_same_v<M, Any R::*>) {
            return false;  // a list inside: left to the DOM parser
          }
          return CheckValue(v, t, 1);
        },
        fd.member);
  }
};

}  // namespace ravlo::internal::json
