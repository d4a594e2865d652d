// The one JSON codec of the records.
//
// A record names its fields once, in declaration order, as a table of
// Field<R>: the key, a pointer to the member (its type is the field's kind)
// and whether the field is left out when empty. Encoding and decoding both
// walk that table, so a record's JSON form is written down in one place:
//
//   template <> struct RecordFields<Group> {
//     static constexpr std::string_view kName = "Group";
//     static constexpr Field<Group> kFields[] = {
//         {"name", &Group::Name}, {"org_id", &Group::OrgID}, ...};
//   };
//
// A list envelope is a record with one ListOf<&Users::Users>() field.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "internal/text/rfc3339.hpp"
#include "ravlo/any.hpp"
#include "ravlo/error.hpp"
#include "ravlo/timestamp.hpp"
#include "shared/ascii.hpp"
#include "shared/json_string.hpp"

namespace ravlo::internal::json {

namespace dom = simdjson::dom;

// The first value of the wrong kind; decoding goes on and reports it at the
// end.
struct DecodeState {
  std::optional<Error> mismatch;
  // The magnitude that stands for a number beyond the double range (see
  // wide_numbers.hpp); infinity, which no parsed number equals, for none.
  double outOfRange = std::numeric_limits<double>::infinity();
};

struct KeyOrder;

template <class R>
struct ListCodec {
  Result<void> (*encode)(std::string& out, const R& r);
  // A list is decoded one element at a time: `start` empties it and makes
  // room for `count` elements (null starts it with none), `item` appends
  // one and fails only where decoding must stop (a bad timestamp).
  void (*start)(R& r, std::size_t count);
  Result<void> (*item)(dom::element e, R& r, std::string_view key,
                       DecodeState& st, KeyOrder& order);
};

template <class R>
using Member = std::variant<std::string R::*, bool R::*, std::int64_t R::*,
                            Timestamp R::*, Any R::*, ListCodec<R>>;

template <class R>
struct Field {
  std::string_view key;
  Member<R> member;
  bool omitEmpty = false;
};

// Specialised by each record: kName and kFields.
template <class R>
struct RecordFields;

// ---- helpers shared by every record (record_codec.cpp) ----

// Writes a number the shortest way that reads back the same; integral values
// have no ".0", magnitudes below 1e-6 or from 2^63 up use an exponent
// (1e-7, 1e+19), so that no integer literal exceeds 64 bits. NaN and
// infinities cannot be written.
[[nodiscard]] Result<void> AppendNumber(std::string& out, double d);
[[nodiscard]] Result<void> AppendAny(std::string& out, const Any& v);

// Makes `out` an owning copy of a parsed value; numbers become doubles.
// False, leaving `out` as it was, when the value holds a number whose
// magnitude is `outOfRange`.
[[nodiscard]] bool ToAny(dom::element e, double outOfRange, Any& out);
// Whether ToAny of `e` would succeed, making no copy.
[[nodiscard]] bool InDoubleRange(dom::element e, double outOfRange);

// A validated JSON text: the root, whose values are held by the thread's
// parser until the document goes. One document at a time per thread.
struct Document {
  Document() = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  // Gives back the parser's buffers when they outgrew what a thread keeps.
  ~Document();

  dom::element root;
  double outOfRange = std::numeric_limits<double>::infinity();
};
[[nodiscard]] Result<void> Parse(std::string_view json, Document& doc);
// As Parse, but reads `json` where it lies (its spare capacity serves as the
// parser's padding) and frees it once parsed: the values are held apart from
// the text. `json` is left empty, whatever the outcome.
[[nodiscard]] Result<void> ParseInPlace(std::string& json, Document& doc);

// The texts of the elements of `text` when it is exactly {"key":[...]}, with
// JSON whitespace between the tokens: each element's text runs from the
// bracket or comma before it to the comma or bracket after it. False, with
// `items` in no particular state, for any other shape and for elements
// nested deeper than a record ever is; the elements themselves are not
// checked.
// Written here because simdjson's DOM parser takes a text whole, and its
// On-Demand API, which walks elements, yields values the decoders (built on
// the DOM) cannot take; each element is still parsed by simdjson.
[[nodiscard]] bool SplitList(std::string_view text, std::string_view key,
                             std::vector<std::string_view>& items);
// Makes room in the thread's parser for elements of up to `size` bytes.
void ReserveListItems(std::size_t size);
// Parses one element, followed in memory by SIMDJSON_PADDING readable bytes,
// on the thread's parser: its value lives until the next parse on the
// thread. False for any error, numbers beyond the double range included.
[[nodiscard]] bool ParseListItem(std::string_view item, dom::element& out);

[[nodiscard]] Error Mismatch(dom::element_type got, std::string_view record,
                             std::string_view key, std::string_view want);
[[nodiscard]] Error BadTimestamp(std::string_view value,
                                 std::string_view record, std::string_view key,
                                 const Error& why);
[[nodiscard]] Error OutOfRange(std::string_view record, std::string_view key);
[[nodiscard]] Error TopLevelMismatch(dom::element_type got,
                                     std::string_view record);
// The keys of a record with an open-addressing hash table over them, built
// at compile time, so that matching a key costs one or two comparisons
// whatever order the server sends them in. The hash ignores ASCII case and a
// record's keys are distinct ignoring case, so the one key that matches
// without regard to case is also the exact match when there is one.
struct KeyTable {
  static constexpr std::size_t kSlots = 128;  // a power of two above 2 * keys
  const std::string_view* keys;
  int count;
  std::array<std::int8_t, kSlots> slots;  // index into keys, -1 for empty
};

constexpr std::size_t KeyHash(std::string_view k) {
  std::size_t h = k.size();
  if (!k.empty()) {
    h = h * 31 + static_cast<unsigned char>(AsciiLower(k.front()));
    h = h * 31 + static_cast<unsigned char>(AsciiLower(k[k.size() / 2]));
    h = h * 31 + static_cast<unsigned char>(AsciiLower(k.back()));
  }
  return h & (KeyTable::kSlots - 1);
}

// Exact match, else the first ASCII case-insensitive match in declaration
// order; -1 for none.
[[nodiscard]] int FindKey(const KeyTable& table, std::string_view key);

// Byte equality of two short texts, inline: keys are a few bytes long, where
// a call to memcmp costs more than the comparison.
[[nodiscard, gnu::always_inline]] inline bool SameKey(std::string_view a,
                                                      std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  const auto half = [](const char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
  };
  if (n >= 8) {
    // The first and the last eight bytes cover up to 16; past that, the
    // words between them too.
    if (word(p) != word(q) || word(p + n - 8) != word(q + n - 8)) {
      return false;
    }
    for (std::size_t i = 8; i + 8 < n; i += 8) {
      if (word(p + i) != word(q + i)) return false;
    }
    return true;
  }
  if (n >= 4) return half(p) == half(q) && half(p + n - 4) == half(q + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

// `field = text`, with the bytes of a short text copied inline: most texts
// of a record are a few bytes long, where a call to memcpy costs more than
// the copy. (libstdc++ 12 may pass the grown capacity rather than the size
// asked for, so the size is taken from the text.)
inline void AssignText(std::string& field, std::string_view text) {
  field.resize_and_overwrite(text.size(), [text](char* to, std::size_t) {
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
    return n;
  });
}

// The keys of a list's records in the order the server writes them, learnt
// from the record before: one list comes from one writer, so a key is most
// likely where it was in the last record, whatever the declared order. The
// keys are copied, as a list decoded element by element reuses the parser's
// values for each; once the copies fill `bytes`, nothing more is learnt.
struct KeyOrder {
  static constexpr std::size_t kMost = 64;
  static constexpr std::size_t kBytes = 2048;
  struct Seen {
    std::string_view key;
    int field;  // -1 for a key the record does not have
  };
  std::size_t count = 0;
  std::array<Seen, kMost> seen;
  std::size_t used = 0;
  std::array<char, kBytes> bytes;

  void learn(std::size_t at, std::string_view key, int field) {
    if (at >= kMost || key.size() > kBytes - used) return;
    char* copy = bytes.data() + used;
    std::memcpy(copy, key.data(), key.size());
    used += key.size();
    seen[at] = {{copy, key.size()}, field};
    count = std::max(count, at + 1);
  }
};

// ---- the generic walk ----

template <class R>
Result<void> AppendRecord(std::string& out, const R& r);
// With kStore false the object is only checked: the same walk and the same
// failures, with nothing written to `r`.
template <class R, bool kStore = true>
Result<void> DecodeObject(dom::object obj, R& r, DecodeState& st,
                          KeyOrder* order = nullptr);

template <class R>
constexpr auto kKeys = [] {
  constexpr auto& fields = RecordFields<R>::kFields;
  std::array<std::string_view, std::size(fields)> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = fields[i].key;
  return keys;
}();

template <class R>
constexpr KeyTable kKeyTable = [] {
  constexpr auto& keys = kKeys<R>;
  static_assert(2 * keys.size() < KeyTable::kSlots);
  static_assert(
      [] {
        for (std::size_t i = 0; i < keys.size(); ++i) {
          for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (EqualsIgnoringCase(keys[i], keys[j])) return false;
          }
        }
        return true;
      }(),
      "a record's keys are distinct, ignoring case");
  KeyTable t{keys.data(), static_cast<int>(keys.size()), {}};
  t.slots.fill(-1);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t s = KeyHash(keys[i]);
    while (t.slots[s] >= 0) s = (s + 1) & (KeyTable::kSlots - 1);
    t.slots[s] = static_cast<std::int8_t>(i);
  }
  return t;
}();

// A list member: a std::vector, or anything with its clear, reserve,
// emplace_back and iteration. One that has kChecksOnly keeps no element:
// each is checked as it would be decoded, and nothing is written to it.
template <class T>
struct ListMember;
template <class R, class L>
struct ListMember<L R::*> {
  using Record = R;
  using List = L;
  using Element = typename L::value_type;
};

// The list is replaced; each element starts from an empty record.
template <auto M>
void StartList(typename ListMember<decltype(M)>::Record& r, std::size_t count) {
  (r.*M).clear();
  (r.*M).reserve(count);
}

template <auto M>
Result<void> DecodeListItem(dom::element e,
                            typename ListMember<decltype(M)>::Record& r,
                            std::string_view key, DecodeState& st,
                            KeyOrder& order) {
  using R = typename ListMember<decltype(M)>::Record;
  using E = typename ListMember<decltype(M)>::Element;
  E& item = (r.*M).emplace_back();
  Result<void> res;
  if (e.type() == dom::element_type::OBJECT) {
    using L = typename ListMember<decltype(M)>::List;
    constexpr bool kStore = !requires { L::kChecksOnly; };
    res = DecodeObject<E, kStore>(e.get_object().value_unsafe(), item, st,
                                  &order);
  } else if (e.type() != dom::element_type::NULL_VALUE && !st.mismatch) {
    st.mismatch =
        Mismatch(e.type(), RecordFields<R>::kName, key, RecordFields<E>::kName);
  }
  // A list that filters as it goes is told when its element is whole.
  if constexpr (requires { (r.*M).decoded(); }) {
    if (res) (r.*M).decoded();
  }
  return res;
}

template <auto M>
constexpr ListCodec<typename ListMember<decltype(M)>::Record> ListOf() {
  using R = typename ListMember<decltype(M)>::Record;
  using E = typename ListMember<decltype(M)>::Element;
  return {
      [](std::string& out, const R& r) -> Result<void> {
        out += '[';
        bool first = true;
        for (const E& e : r.*M) {
          if (!first) out += ',';
          first = false;
          if (auto res = AppendRecord(out, e); !res) return res;
        }
        out += ']';
        return {};
      },
      StartList<M>,
      DecodeListItem<M>,
  };
}

// The encoder writes every timestamp, unset ones as 0001-01-01, so a table
// that marks one omitted when empty would say what the code does not do.
template <class R>
constexpr bool kNoTimestampOmitted = [] {
  for (const Field<R>& f : RecordFields<R>::kFields) {
    if (std::holds_alternative<Timestamp R::*>(f.member) && f.omitEmpty) {
      return false;
    }
  }
  return true;
}();

template <class R>
Result<void> AppendRecord(std::string& out, const R& r) {
  static_assert(kNoTimestampOmitted<R>,
                "timestamps are always written: mark none omitted when empty");
  out += '{';
  bool first = true;
  const auto key = [&](std::string_view k) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += k;
    out += "\":";
  };
  for (const Field<R>& f : RecordFields<R>::kFields) {
    auto res = std::visit(
        [&](const auto& m) -> Result<void> {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, ListCodec<R>>) {
            key(f.key);
            return m.encode(out, r);
          } else {
            const auto& v = r.*m;
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) {
              if (f.omitEmpty && v.empty()) return {};
              key(f.key);
              AppendQuoted(out, v);
            } else if constexpr (std::is_same_v<V, bool>) {
              if (f.omitEmpty && !v) return {};
              key(f.key);
              out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
              if (f.omitEmpty && v == 0) return {};
              key(f.key);
              out += std::to_string(v);
            } else if constexpr (std::is_same_v<V, Timestamp>) {
              key(f.key);  // never left out: unset is 0001-01-01
              out += '"';
              if (auto t = AppendRFC3339(out, v); !t) {
                return Fail("json: " + std::string(RecordFields<R>::kName) +
                            "." + std::string(f.key) + ": " + t.error().text());
              }
              out += '"';
            } else {
              static_assert(std::is_same_v<V, Any>);
              if (f.omitEmpty && !v.has_value()) return {};
              key(f.key);
              return AppendAny(out, v);
            }
            return {};
          }
        },
        f.member);
    if (!res) return res;
  }
  out += '}';
  return {};
}

template <class R, bool kStore>
Result<void> DecodeField(const Field<R>& f, dom::element v, R& r,
                         DecodeState& st) {
  using T = dom::element_type;
  const T type = v.type();
  const auto mismatch = [&](std::string_view want) {
    if (!st.mismatch) {
      st.mismatch = Mismatch(type, RecordFields<R>::kName, f.key, want);
    }
  };
  return std::visit(
      [&](const auto& m) -> Result<void> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ListCodec<R>>) {
          if (type == T::NULL_VALUE) {
            m.start(r, 0);
          } else if (type == T::ARRAY) {
            const dom::array a = v.get_array().value_unsafe();
            m.start(r, a.size());
            KeyOrder order;
            for (dom::element e : a) {
              if (auto res = m.item(e, r, f.key, st, order); !res) return res;
            }
          } else {
            mismatch("list");
          }
        } else if constexpr (std::is_same_v<M, Any R::*>) {
          if constexpr (!kStore) {
            if (!InDoubleRange(v, st.outOfRange) && !st.mismatch) {
              st.mismatch = OutOfRange(RecordFields<R>::kName, f.key);
            }
            return {};
          }
          Any::Value& held = (r.*m).value();
          if (type == T::STRING &&
              std::holds_alternative<std::monostate>(held)) {
            AssignText(held.template emplace<std::string>(),
                       v.get_string().value_unsafe());
          } else if (!ToAny(v, st.outOfRange, r.*m) && !st.mismatch) {
            st.mismatch = OutOfRange(RecordFields<R>::kName, f.key);
          }
        } else if (type == T::NULL_VALUE) {
          // null leaves texts, flags, integers and timestamps alone
        } else if constexpr (std::is_same_v<M, std::string R::*>) {
          if (type == T::STRING) {
            if constexpr (kStore)
              AssignText(r.*m, v.get_string().value_unsafe());
          } else {
            mismatch("text");
          }
        } else if constexpr (std::is_same_v<M, bool R::*>) {
          if (type == T::BOOL) {
            if constexpr (kStore) r.*m = v.get_bool().value_unsafe();
          } else {
            mismatch("flag");
          }
        } else if constexpr (std::is_same_v<M, std::int64_t R::*>) {
          // 1.0, 1e2 and values past int64 are numbers of another kind.
          if (type == T::INT64) {
            if constexpr (kStore) r.*m = v.get_int64().value_unsafe();
          } else {
            mismatch("integer");
          }
        } else {
          static_assert(std::is_same_v<M, Timestamp R::*>);
          if (type != T::STRING) {
            return std::unexpected(
                Mismatch(type, RecordFields<R>::kName, f.key, "timestamp"));
          }
          const std::string_view s = v.get_string().value_unsafe();
          auto t = ParseRFC3339(s);
          if (!t) {
            return std::unexpected(
                BadTimestamp(s, RecordFields<R>::kName, f.key, t.error()));
          }
          if constexpr (kStore) r.*m = *t;
        }
        return {};
      },
      f.member);
}

// The field of `key` when the record before did not have it at place `at`:
// the field after the last match, else the table; a list learns the answer.
// Apart from the walk, so that the common case keeps its registers.
template <class R>
[[gnu::noinline]] int MatchKey(std::string_view key, std::size_t next,
                               KeyOrder* order, std::size_t at) {
  constexpr auto& keys = kKeys<R>;
  const int i = next < keys.size() && SameKey(keys[next], key)
                    ? static_cast<int>(next)
                    : FindKey(kKeyTable<R>, key);
  if (order != nullptr) order->learn(at, key, i);
  return i;
}

template <class R, bool kStore>
Result<void> DecodeObject(dom::object obj, R& r, DecodeState& st,
                          KeyOrder* order) {
  // A list's records match each key against the one at that place in the
  // record before; a record alone tries the key after the last match, as
  // servers mostly keep the declared order; the table serves the rest. An
  // exact match found either way is the one the table would find.
  std::size_t next = 0;
  std::size_t at = 0;
  for (dom::key_value_pair kv : obj) {
    const int i = order != nullptr && at < order->count &&
                          SameKey(order->seen[at].key, kv.key)
                      ? order->seen[at].field
                      : MatchKey<R>(kv.key, next, order, at);
    ++at;
    if (i < 0) continue;
    next = static_cast<std::size_t>(i) + 1;
    if (auto res = DecodeField<R, kStore>(RecordFields<R>::kFields[i], kv.value,
                                          r, st);
        !res) {
      return res;
    }
  }
  return {};
}

template <class R>
Result<std::string> Encode(const R& r) {
  std::string out;
  out.reserve(1024);  // most records fit
  if (auto res = AppendRecord(out, r); !res) {
    return std::unexpected(res.error());
  }
  return out;
}

// Nothing is stored unless the whole text is JSON and its top level is an
// object (or null, which stores nothing and is no error).
template <class R>
Result<void> DecodeDocument(const Document& doc, R& r) {
  const dom::element_type type = doc.root.type();
  if (type == dom::element_type::NULL_VALUE) return {};
  if (type != dom::element_type::OBJECT) {
    return std::unexpected(TopLevelMismatch(type, RecordFields<R>::kName));
  }
  DecodeState st{.mismatch = {}, .outOfRange = doc.outOfRange};
  if (auto res = DecodeObject(doc.root.get_object().value_unsafe(), r, st);
      !res)
    return res;
  if (st.mismatch) return std::unexpected(*st.mismatch);
  return {};
}

template <class R>
Result<void> Decode(std::string_view json, R& r) {
  Document doc;
  if (auto res = Parse(json, doc); !res) return res;
  return DecodeDocument(doc, r);
}

// A list envelope: one field, the list.
template <class R>
constexpr bool kIsListEnvelope =
    std::size(RecordFields<R>::kFields) == 1 &&
    std::holds_alternative<ListCodec<R>>(RecordFields<R>::kFields[0].member);

// Above this size a list envelope is parsed an element at a time.
constexpr std::size_t kItemwiseAbove = std::size_t{64} << 10;

// A large list parsed whole holds the text, the parser's indexes and all
// the parsed values at once, about three times the text; element by element
// the parser holds one element, and the text sits beside the records only.
// Each element parses as a document of its own, so when every one does and
// the text around them is exactly the envelope, the whole text is JSON and
// gets the same records as a parse of the whole; otherwise (an element that
// fails, an envelope of any other shape, a number beyond the double range)
// nothing is stored and the text is to be parsed whole, which says why.
template <class R>
std::optional<Result<void>> DecodeItemwise(std::string& json, R& r) {
  const Field<R>& f = RecordFields<R>::kFields[0];
  const ListCodec<R>& codec = std::get<ListCodec<R>>(f.member);
  const std::size_t size = json.size();
  // The padding the parser reads past the last element.
  json.resize(size + simdjson::SIMDJSON_PADDING);
  std::vector<std::string_view> items;
  if (!SplitList({json.data(), size}, f.key, items)) {
    json.resize(size);
    return std::nullopt;
  }
  std::size_t largest = 0;
  for (std::string_view item : items) largest = std::max(largest, item.size());
  // Gives back, when it goes, what the thread's parser outgrew.
  const Document bound;
  ReserveListItems(largest);
  // A list that filters as it goes brings its filter from `r`.
  R list = [&] {
    if constexpr (requires { R::kSharesItsList; }) {
      return R(r);
    } else {
      return R();
    }
  }();
  codec.start(list, items.size());
  DecodeState st;
  KeyOrder order;
  std::optional<Error> failed;
  for (std::string_view item : items) {
    dom::element e;
    if (!ParseListItem(item, e)) {
      json.resize(size);
      return std::nullopt;
    }
    // After a failure the rest is only checked, as a whole parse would.
    if (failed) continue;
    if (auto res = codec.item(e, list, f.key, st, order); !res) {
      failed = std::move(res.error());
    }
  }
  std::string().swap(json);
  r = std::move(list);
  if (failed) return std::unexpected(std::move(*failed));
  if (st.mismatch) return std::unexpected(std::move(*st.mismatch));
  return Result<void>{};
}

// The text is gone before the records are built, so a large answer never
// sits beside them, unless it is a list that is parsed element by element.
template <class R>
Result<void> DecodeInPlace(std::string& json, R& r) {
  if constexpr (kIsListEnvelope<R>) {
    if (json.size() > kItemwiseAbove) {
      if (auto done = DecodeItemwise(json, r)) return std::move(*done);
    }
  }
  Document doc;
  if (auto res = ParseInPlace(json, doc); !res) return res;
  return DecodeDocument(doc, r);
}

}  // namespace ravlo::internal::json

// The public EncodeJSON and DecodeJSON of record type T, and the internal
// DecodeOwned (internal/json/decode_owned.hpp), in namespace ravlo.
#define RAVLO_DEFINE_JSON_CODEC(T)                                     \
  Result<std::string> EncodeJSON(const T& r) {                         \
    return internal::json::Encode(r);                                  \
  }                                                                    \
  Result<void> DecodeJSON(std::string_view json, T& r) {               \
    return internal::json::Decode(json, r);                            \
  }                                                                    \
  Result<void> internal::json::DecodeOwned(std::string&& json, T& r) { \
    return DecodeInPlace(json, r);                                     \
  }
