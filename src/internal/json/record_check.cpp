#include "internal/json/record_check.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace ravlo::internal::json {
namespace {

// As the DOM parser's (record_codec.cpp): a page's buffers are given back
// once it is checked, a run's small answers keep theirs.
constexpr std::size_t kKeptCapacity = std::size_t{64} << 10;

std::unique_ptr<od::parser>& threadOnDemand() {
  thread_local std::unique_ptr<od::parser> parser;
  return parser;
}

}  // namespace

od::parser* OnDemandParser(std::size_t size) {
  std::unique_ptr<od::parser>& p = threadOnDemand();
  if (!p) p = std::make_unique<od::parser>();
  if (p->capacity() < size && p->allocate(size) != simdjson::SUCCESS) {
    p.reset();
    return nullptr;
  }
  return p.get();
}

void ReleaseOnDemandParser() {
  std::unique_ptr<od::parser>& p = threadOnDemand();
  if (p && p->capacity() > kKeptCapacity) p.reset();
}

dom::element_type DomType(od::json_type t) {
  switch (t) {
    case od::json_type::array:
      return dom::element_type::ARRAY;
    case od::json_type::object:
      return dom::element_type::OBJECT;
    case od::json_type::number:
      return dom::element_type::DOUBLE;
    case od::json_type::string:
      return dom::element_type::STRING;
    case od::json_type::boolean:
      return dom::element_type::BOOL;
    case od::json_type::null:
      break;
  }
  return dom::element_type::NULL_VALUE;
}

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

std::size_t StretchEnd(std::string_view text, std::size_t from,
                       std::size_t span, std::size_t past, std::size_t close) {
  if (close - from <= span) return close;
  for (std::size_t at = from + span; at > past; --at) {
    if (text[at] == ',' && betweenRecords(text, at)) return at;
  }
  for (std::size_t at = std::max(from + span, past) + 1; at < close; ++at) {
    if (text[at] == ',' && betweenRecords(text, at)) return at;
  }
  return close;
}

bool CheckText(od::value v) {
  const std::string_view token = v.raw_json_token();
  // The token runs from the opening quote to the next one, past the closing
  // quote, and the parser's first pass checked the bytes between: only
  // escapes are left to check, by unescaping.
  if (std::memchr(token.data() + 1, '\\', token.size() - 1) == nullptr) {
    od::raw_json_string raw;
    return !v.get_raw_json_string().get(raw);
  }
  std::string_view s;
  return !v.get_string().get(s);
}

bool CheckNumber(od::value v, od::number_type& type) {
  od::number n;
  if (v.get_number().get(n)) return false;
  type = n.get_number_type();
  // get_number leaves the number to be read; a value left unread would
  // be skipped by counting brackets, unchecked.
  double d = 0;
  return !v.get_double().get(d);
}

std::optional<std::string_view> KeyOf(od::field& f) {
  const char* raw = f.key().raw();
  const char* p = raw;
  while (*p != '"' && *p != '\\') ++p;
  if (*p == '"')
    return std::string_view(raw, static_cast<std::size_t>(p - raw));
  std::string_view k;
  if (f.unescaped_key().get(k)) return std::nullopt;
  return k;
}

namespace {

bool checkInside(od::value v, std::size_t depth) {
  od::json_type t;
  return !v.type().get(t) && CheckValue(v, t, depth + 1);
}

}  // namespace

bool CheckValue(od::value v, od::json_type t, std::size_t depth) {
  switch (t) {
    case od::json_type::object: {
      if (depth >= kDeepestChecked) return false;
      od::object o;
      if (v.get_object().get(o)) return false;
      for (auto item : o) {
        od::field f;
        if (std::move(item).get(f) || !KeyOf(f) ||
            !checkInside(f.value(), depth)) {
          return false;
        }
      }
      return true;
    }
    case od::json_type::array: {
      if (depth >= kDeepestChecked) return false;
      od::array a;
      if (v.get_array().get(a)) return false;
      for (auto item : a) {
        od::value e;
        if (std::move(item).get(e) || !checkInside(e, depth)) return false;
      }
      return true;
    }
    case od::json_type::string:
      return CheckText(v);
    case od::json_type::number: {
      od::number_type type;
      return CheckNumber(v, type);
    }
    case od::json_type::boolean: {
      bool b = false;
      return !v.get_bool().get(b);
    }
    case od::json_type::null: {
      bool null = false;
      return !v.is_null().get(null) && null;
    }
  }
  return false;
}

}  // namespace ravlo::internal::json
