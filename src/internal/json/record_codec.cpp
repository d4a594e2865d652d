#include "internal/json/record_codec.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "internal/json/wide_numbers.hpp"
#include "internal/text/ascii.hpp"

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

// Texts up to this size share one parser per thread, which keeps its buffers
// between calls. Larger ones, and those parsed in place above the second
// limit, get a parser of their own whose working buffers (4 bytes for each
// structural character) are freed as soon as the text is parsed, so that only
// the values stay beside the records built from them.
constexpr std::size_t kSharedParserLimit = std::size_t{8} << 20;
constexpr std::size_t kSharedInPlaceLimit = std::size_t{64} << 10;

struct SharedParser {
  dom::parser parser;
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;
};

SharedParser& sharedParser() {
  thread_local SharedParser shared;
  return shared;
}

simdjson::simdjson_result<dom::element> parseWith(const char* text,
                                                  std::size_t len,
                                                  std::size_t sharedLimit,
                                                  Document& doc) {
  if (len <= sharedLimit) {
    return sharedParser().parser.parse(text, len, false);
  }
  dom::parser own;
  return own.parse_into_document(doc.values, text, len, false);
}

// `len` bytes at `text`, followed by SIMDJSON_PADDING bytes the parser may
// read; the values never refer to the text.
Result<void> parsePadded(const char* text, std::size_t len,
                         std::size_t sharedLimit, Document& doc) {
  auto root = parseWith(text, len, sharedLimit, doc);
  if (root.error() == simdjson::NUMBER_ERROR) {
    // Rare, so the common path pays nothing for it.
    if (auto wide = RewriteWideNumbers({text, len})) {
      const std::size_t size = wide->text.size();
      wide->text.resize(size + simdjson::SIMDJSON_PADDING);
      root = parseWith(wide->text.data(), size, sharedLimit, doc);
      doc.outOfRange = wide->outOfRange;
    }
  }
  if (root.error() != simdjson::SUCCESS) {
    return Fail(std::string("json: ") + simdjson::error_message(root.error()));
  }
  doc.root = root.value_unsafe();
  return {};
}

// Members past this count are found through a hash index, so an object with
// many repeated keys stays linear.
constexpr std::size_t kLinearMembers = 16;

bool toObject(dom::object obj, double outOfRange, Any& result) {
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
  result = Any(std::move(out));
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

// Recursion is bounded by the parser's maximum depth.
bool ToAny(dom::element e, double outOfRange, Any& out) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      const dom::array a = e.get_array().value_unsafe();
      Any::Array items(a.size());
      std::size_t i = 0;
      for (dom::element item : a) {
        if (!ToAny(item, outOfRange, items[i++])) return false;
      }
      out = Any(std::move(items));
      return true;
    }
    case dom::element_type::OBJECT:
      return toObject(e.get_object().value_unsafe(), outOfRange, out);
    case dom::element_type::INT64:
      out = Any(static_cast<double>(e.get_int64().value_unsafe()));
      return true;
    case dom::element_type::UINT64:
      out = Any(static_cast<double>(e.get_uint64().value_unsafe()));
      return true;
    case dom::element_type::DOUBLE: {
      const double d = e.get_double().value_unsafe();
      out = Any(d);
      return std::fabs(d) != outOfRange;
    }
    case dom::element_type::STRING:
      out = Any(std::string(e.get_string().value_unsafe()));
      return true;
    case dom::element_type::BOOL:
      out = Any(e.get_bool().value_unsafe());
      return true;
    case dom::element_type::NULL_VALUE:
      break;
  }
  out = Any();
  return true;
}

Result<void> Parse(std::string_view json, Document& doc) {
  const std::size_t padded = json.size() + simdjson::SIMDJSON_PADDING;
  std::unique_ptr<char[]> own;
  char* buffer;
  if (json.size() <= kSharedParserLimit) {
    SharedParser& shared = sharedParser();
    if (shared.capacity < padded) {
      shared.buffer = std::make_unique_for_overwrite<char[]>(padded);
      shared.capacity = padded;
    }
    buffer = shared.buffer.get();
  } else {
    own = std::make_unique_for_overwrite<char[]>(padded);
    buffer = own.get();
  }
  std::memcpy(buffer, json.data(), json.size());
  std::memset(buffer + json.size(), 0, simdjson::SIMDJSON_PADDING);
  return parsePadded(buffer, json.size(), kSharedParserLimit, doc);
}

Result<void> ParseInPlace(std::string& json, Document& doc) {
  const std::size_t size = json.size();
  // Within the capacity a body usually has to spare, this moves nothing.
  json.resize(size + simdjson::SIMDJSON_PADDING);
  auto res = parsePadded(json.data(), size, kSharedInPlaceLimit, doc);
  std::string().swap(json);
  return res;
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
    if (table.keys[table.slots[s]] == key) return table.slots[s];
  }
  for (int i = 0; i < table.count; ++i) {
    if (EqualsIgnoringCase(table.keys[i], key)) return i;
  }
  return -1;
}

}  // namespace ravlo::internal::json
