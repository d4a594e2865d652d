#include "internal/json/record_codec.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "internal/json/wide_numbers.hpp"
#include "shared/ascii.hpp"

namespace ravlo::internal::json {
namespace {

std::string_view kindName(dom::element_type t) {
  switch (t) {
    case dom::element_type::ARRAY:
      return "array";
    case dom::element_type::OBJECT:
      return "object";
    case dom::element_type::INT64:
    case dom::element_type::UINT64:
    case dom::element_type::DOUBLE:
      return "number";
    case dom::element_type::STRING:
      return "string";
    case dom::element_type::BOOL:
      return "boolean";
    case dom::element_type::NULL_VALUE:
      break;
  }
  return "null";
}

std::string fieldName(std::string_view record, std::string_view key) {
  std::string s(record);
  s += '.';
  s += key;
  return s;
}

// One parser per thread serves every decode on it and keeps its buffers
// between them, so that a run's many small answers cost no allocation. Its
// buffers are sized by the text (only what a text uses is touched), so past
// a bound they are given back: the structural indexes (4 bytes for each byte
// of text) as soon as a larger text is parsed, before the records are built
// beside the values; the values (tape and texts, some 10 bytes for each byte)
// once the records are built.
constexpr std::size_t kKeptIndexes = std::size_t{64} << 10;
constexpr std::size_t kKeptValues = std::size_t{1} << 20;

struct ThreadParser {
  dom::parser parser;
  dom::document values;
  // DecodeJSON's padded copy of the text.
  std::unique_ptr<char[]> copy;
  std::size_t copyCapacity = 0;
};

ThreadParser& threadParser() {
  thread_local ThreadParser parser;
  return parser;
}

// `len` bytes at `text`, followed by SIMDJSON_PADDING bytes the parser may
// read; the values never refer to the text.
Result<void> parsePadded(const char* text, std::size_t len, Document& doc) {
  ThreadParser& thread = threadParser();
  auto root =
      thread.parser.parse_into_document(thread.values, text, len, false);
  if (root.error() == simdjson::NUMBER_ERROR) {
    // Rare, so the common path pays nothing for it.
    if (auto wide = RewriteWideNumbers({text, len})) {
      const std::size_t size = wide->text.size();
      wide->text.resize(size + simdjson::SIMDJSON_PADDING);
      root = thread.parser.parse_into_document(thread.values, wide->text.data(),
                                               size, false);
      doc.outOfRange = wide->outOfRange;
    }
  }
  if (thread.parser.capacity() > kKeptIndexes) thread.parser = dom::parser();
  if (root.error() != simdjson::SUCCESS) {
    return Fail(std::string("json: ") + simdjson::error_message(root.error()));
  }
  doc.root = root.value_unsafe();
  return {};
}

// Members past this count are found through a hash index, so an object with
// many repeated keys stays linear.
constexpr std::size_t kLinearMembers = 16;

bool toObject(dom::object obj, double outOfRange, Any::Value& result) {
  Any::Object out;
  out.reserve(obj.size());
  std::unordered_map<std::string_view, std::size_t> index;
  const bool indexed = obj.size() > kLinearMembers;
  for (dom::key_value_pair kv : obj) {
    std::size_t at = out.size();
    if (indexed) {
      at = index.try_emplace(kv.key, out.size()).first->second;
    } else {
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].first == kv.key) {
          at = i;
          break;
        }
      }
    }
    if (at == out.size()) out.emplace_back(std::string(kv.key), Any());
    // first position, last value
    if (!ToAny(kv.value, outOfRange, out[at].second)) return false;
  }
  result = std::move(out);
  return true;
}

}  // namespace

Result<void> AppendNumber(std::string& out, double d) {
  if (!std::isfinite(d)) {
    return Fail(std::string("json: cannot encode the number ") +
                (std::isnan(d) ? "NaN"
                 : d > 0       ? "+Inf"
                               : "-Inf"));
  }
  // "-0" reads back as the integer 0, ours and most readers, so a negative
  // zero is written as 0 and the text stays the same over a round trip.
  if (d == 0) {
    out += '0';
    return {};
  }
  // The shortest digits that read back the same, from the scientific form.
  char buf[32];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  if (ec != std::errc()) return Fail("json: cannot encode a number");
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  int exp = 0;  // to_chars always writes a sign after the 'e'
  std::from_chars(sci.data() + e + 2, sci.data() + sci.size(), exp);
  if (sci[e + 1] == '-') exp = -exp;
  const double a = std::fabs(d);
  // From 2^63 up the plain digits would be an integer beyond 64 bits, which
  // our own reader refuses as not JSON, so those take the exponent form too.
  if (a < 1e-6 || a >= 0x1p63) {
    out.append(sci.substr(0, e + 2));  // 1e-7 and 1e+19, without padding
    out += std::to_string(sci[e + 1] == '-' ? -exp : exp);
    return {};
  }
  // Fixed form built from those digits: to_chars' own fixed form would
  // spell out a large double exactly (123456789012345683968, not ...80000).
  std::string_view mantissa = sci.substr(0, e);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits(1, mantissa.front());
  if (mantissa.size() > 2) digits.append(mantissa.substr(2));
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
    return {};
  }
  const std::size_t whole = static_cast<std::size_t>(exp) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
  } else {
    out.append(digits, 0, whole);
    out += '.';
    out.append(digits, whole);
  }
  return {};
}

// Iterative, so that a value built by hand to any depth cannot exhaust the
// stack while it is written.
Result<void> AppendAny(std::string& out, const Any& root) {
  struct Frame {
    const Any::Array* array;
    const Any::Object* object;
    std::size_t next;
  };
  std::vector<Frame> stack;
  const Any* cur = &root;
  for (;;) {
    if (cur != nullptr) {
      const Any::Value& v = cur->value();
      cur = nullptr;
      if (const auto* b = std::get_if<bool>(&v)) {
        out += *b ? "true" : "false";
      } else if (const auto* d = std::get_if<double>(&v)) {
        if (auto r = AppendNumber(out, *d); !r) return r;
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        AppendQuoted(out, *s);
      } else if (const auto* a = std::get_if<Any::Array>(&v)) {
        out += '[';
        stack.push_back({a, nullptr, 0});
      } else if (const auto* o = std::get_if<Any::Object>(&v)) {
        out += '{';
        stack.push_back({nullptr, o, 0});
      } else {
        out += "null";
      }
    }
    if (stack.empty()) return {};
    Frame& f = stack.back();
    const std::size_t size = f.array ? f.array->size() : f.object->size();
    if (f.next == size) {
      out += f.array ? ']' : '}';
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out += ',';
    if (f.array) {
      cur = &(*f.array)[f.next];
    } else {
      const auto& [key, value] = (*f.object)[f.next];
      AppendQuoted(out, key);
      out += ':';
      cur = &value;
    }
    ++f.next;
  }
}

// Recursion is bounded by the parser's maximum depth. A list or an object is
// built apart and moved in whole, so that a failure inside leaves `out`
// alone; a text is written into the text `out` holds, reusing its storage.
bool ToAny(dom::element e, double outOfRange, Any& out) {
  Any::Value& v = out.value();
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      const dom::array a = e.get_array().value_unsafe();
      Any::Array items;
      // size() saturates at 2^24 - 1, so it only reserves: the elements are
      // counted as they come.
      items.reserve(a.size());
      for (dom::element item : a) {
        if (!ToAny(item, outOfRange, items.emplace_back())) return false;
      }
      v = std::move(items);
      return true;
    }
    case dom::element_type::OBJECT:
      return toObject(e.get_object().value_unsafe(), outOfRange, v);
    case dom::element_type::INT64:
      v = static_cast<double>(e.get_int64().value_unsafe());
      return true;
    case dom::element_type::UINT64:
      v = static_cast<double>(e.get_uint64().value_unsafe());
      return true;
    case dom::element_type::DOUBLE: {
      const double d = e.get_double().value_unsafe();
      if (std::fabs(d) == outOfRange) return false;
      v = d;
      return true;
    }
    case dom::element_type::STRING: {
      const std::string_view text = e.get_string().value_unsafe();
      if (auto* held = std::get_if<std::string>(&v)) {
        held->assign(text);
      } else {
        v.emplace<std::string>(text);
      }
      return true;
    }
    case dom::element_type::BOOL:
      v = e.get_bool().value_unsafe();
      return true;
    case dom::element_type::NULL_VALUE:
      break;
  }
  v = std::monostate();
  return true;
}

bool InDoubleRange(dom::element e, double outOfRange) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      const dom::array a = e.get_array().value_unsafe();
      for (dom::element item : a) {
        if (!InDoubleRange(item, outOfRange)) return false;
      }
      return true;
    }
    case dom::element_type::OBJECT: {
      const dom::object o = e.get_object().value_unsafe();
      for (dom::key_value_pair kv : o) {
        if (!InDoubleRange(kv.value, outOfRange)) return false;
      }
      return true;
    }
    case dom::element_type::DOUBLE:
      return std::fabs(e.get_double().value_unsafe()) != outOfRange;
    default:
      return true;
  }
}

Result<void> Parse(std::string_view json, Document& doc) {
  const std::size_t padded = json.size() + simdjson::SIMDJSON_PADDING;
  ThreadParser& thread = threadParser();
  if (thread.copyCapacity < padded) {
    thread.copy = std::make_unique_for_overwrite<char[]>(padded);
    thread.copyCapacity = padded;
  }
  std::memcpy(thread.copy.get(), json.data(), json.size());
  std::memset(thread.copy.get() + json.size(), 0, simdjson::SIMDJSON_PADDING);
  return parsePadded(thread.copy.get(), json.size(), doc);
}

Result<void> ParseInPlace(std::string& json, Document& doc) {
  const std::size_t size = json.size();
  // Within the capacity a body usually has to spare, this moves nothing.
  json.resize(size + simdjson::SIMDJSON_PADDING);
  auto res = parsePadded(json.data(), size, doc);
  std::string().swap(json);
  return res;
}

Document::~Document() {
  ThreadParser& thread = threadParser();
  if (thread.values.capacity() > kKeptValues) thread.values = dom::document();
  if (thread.copyCapacity > kKeptValues + simdjson::SIMDJSON_PADDING) {
    thread.copy.reset();
    thread.copyCapacity = 0;
  }
}

bool SplitList(std::string_view text, std::string_view key,
               std::vector<std::string_view>& items) {
  // Records nest a few levels; a deeper element might pass alone and still
  // take the whole text past the parser's maximum depth.
  constexpr std::size_t kDeepest = 64;
  const char* p = text.data();
  const char* const end = p + text.size();
  const auto skip = [&] {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
      ++p;
    }
  };
  const auto take = [&](char c) {
    skip();
    if (p == end || *p != c) return false;
    ++p;
    return true;
  };
  if (!take('{') || !take('"')) return false;
  if (static_cast<std::size_t>(end - p) <= key.size() ||
      std::memcmp(p, key.data(), key.size()) != 0 || p[key.size()] != '"') {
    return false;
  }
  p += key.size() + 1;
  if (!take(':') || !take('[')) return false;
  skip();
  if (p < end && *p == ']') {
    ++p;
  } else {
    for (;;) {
      const char* const start = p;
      std::size_t depth = 0;
      for (;; ++p) {
        if (p == end) return false;
        const char c = *p;
        if (c == '"') {
          // The closing quote is the first one after an even run of
          // backslashes; the opening quote stops the count.
          for (;;) {
            const void* q =
                std::memchr(p + 1, '"', static_cast<std::size_t>(end - p - 1));
            if (q == nullptr) return false;
            const char* quote = static_cast<const char*>(q);
            const char* run = quote;
            while (run[-1] == '\\') --run;
            p = quote;
            if ((quote - run) % 2 == 0) break;
          }
        } else if (c == '{' || c == '[') {
          if (++depth > kDeepest) return false;
        } else if (c == '}' || c == ']') {
          if (depth == 0) break;
          --depth;
        } else if (c == ',' && depth == 0) {
          break;
        }
      }
      items.emplace_back(start, static_cast<std::size_t>(p - start));
      if (*p != ',') break;
      ++p;
    }
    if (*p != ']') return false;
    ++p;
  }
  if (!take('}')) return false;
  skip();
  return p == end;
}

void ReserveListItems(std::size_t size) {
  ThreadParser& thread = threadParser();
  // A failure here is left to the parse, which allocates again and fails.
  if (thread.parser.capacity() < size &&
      thread.parser.allocate(size) != simdjson::SUCCESS) {
    return;
  }
  if (thread.values.capacity() < size &&
      thread.values.allocate(size) != simdjson::SUCCESS) {
    return;
  }
}

bool ParseListItem(std::string_view item, dom::element& out) {
  ThreadParser& thread = threadParser();
  auto root = thread.parser.parse_into_document(thread.values, item.data(),
                                                item.size(), false);
  if (thread.parser.capacity() > kKeptIndexes) thread.parser = dom::parser();
  if (root.error() != simdjson::SUCCESS) return false;
  out = root.value_unsafe();
  return true;
}

Error Mismatch(dom::element_type got, std::string_view record,
               std::string_view key, std::string_view want) {
  return Error("json: cannot decode " + std::string(kindName(got)) + " into " +
               fieldName(record, key) + " (" + std::string(want) + ")");
}

Error BadTimestamp(std::string_view value, std::string_view record,
                   std::string_view key, const Error& why) {
  constexpr std::size_t kShown = 40;
  std::string shown =
      Quote(value.size() > kShown ? value.substr(0, kShown) : value);
  if (value.size() > kShown) shown.insert(shown.size() - 1, "...");
  return Error("json: cannot decode " + shown + " into " +
               fieldName(record, key) + " (timestamp): " + why.text());
}

Error OutOfRange(std::string_view record, std::string_view key) {
  return Error("json: cannot decode number beyond the double range into " +
               fieldName(record, key) + " (any value)");
}

Error TopLevelMismatch(dom::element_type got, std::string_view record) {
  return Error("json: cannot decode " + std::string(kindName(got)) + " into " +
               std::string(record));
}

int FindKey(const KeyTable& table, std::string_view key) {
  for (std::size_t s = KeyHash(key); table.slots[s] >= 0;
       s = (s + 1) & (KeyTable::kSlots - 1)) {
    if (EqualsIgnoringCase(table.keys[table.slots[s]], key)) {
      return table.slots[s];
    }
  }
  return -1;
}

}  // namespace ravlo::internal::json
