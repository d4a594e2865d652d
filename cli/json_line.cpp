/*
 * Builds the object by appending to one string, which starts as "{" and gets its closing brace
 * only in the copy that str() returns. Each adder goes through key() for the comma, the quoted
 * name and the colon, then writes its value; names are not checked for repeats.
 */
#include "cli/json_line.hpp"

#include <cstdio>

#include "shared/json_string.hpp"

namespace ravlo::cli {

JsonLine& JsonLine::key(std::string_view k) {
  // A size of 1 is the lone "{", so the first key gets no comma.
  if (body_.size() > 1) body_ += ',';
  internal::json::AppendQuoted(body_, k);
  body_ += ':';
  return *this;
}

JsonLine& JsonLine::text(std::string_view k, std::string_view value) {
  key(k);
  internal::json::AppendQuoted(body_, value);
  return *this;
}

JsonLine& JsonLine::texts(std::string_view k,
                          const std::vector<std::string>& values) {
  key(k);
  body_ += '[';
  for (const std::string& v : values) {
    if (body_.back() != '[') body_ += ',';
    internal::json::AppendQuoted(body_, v);
  }
  body_ += ']';
  return *this;
}

JsonLine& JsonLine::number(std::string_view k, std::int64_t value) {
  key(k);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::decimal(std::string_view k, double value) {
  key(k);
  char buf[32];
  // Three decimals whatever the value: 1.5 becomes 1.500.
  std::snprintf(buf, sizeof buf, "%.3f", value);
  body_ += buf;
  return *this;
}

JsonLine& JsonLine::flag(std::string_view k, bool value) {
  key(k);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::raw(std::string_view k, std::string_view json) {
  key(k);
  // Goes in unescaped and unchecked, so a broken value breaks the whole line.
  body_ += json;
  return *this;
}

}  // namespace ravlo::cli
