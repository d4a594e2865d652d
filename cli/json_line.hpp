// One JSON object on one line, for --output json: keys in the order added,
// strings escaped as the records' encoder escapes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravlo::cli {

class JsonLine {
 public:
  JsonLine& text(std::string_view key, std::string_view value);
  // An array of strings.
  JsonLine& texts(std::string_view key, const std::vector<std::string>& values);
  JsonLine& number(std::string_view key, std::int64_t value);
  JsonLine& decimal(std::string_view key, double value);
  JsonLine& flag(std::string_view key, bool value);
  // `json` is already JSON (a record as the library encodes it, an object).
  JsonLine& raw(std::string_view key, std::string_view json);

  // The object, without a line break.
  [[nodiscard]] std::string str() const { return body_ + "}"; }

 private:
  JsonLine& key(std::string_view k);
  std::string body_ = "{";
};

}  // namespace ravlo::cli
