// RFC 4180 records: fields separated by commas, a field in double quotes
// may hold commas, line breaks and doubled quotes.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ravlo::cli {

// "line 3: what": a failure tied to a line of the text, as the reader and
// the roster name it.
[[nodiscard]] std::string LineError(std::size_t line, std::string_view what);

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // Reads the next record into `fields`: true when there was one, false at
  // the end of the text. A record ends at a line feed outside quotes; a
  // carriage return before it is dropped. Fails, naming the line, on a
  // quote that is never closed or text after a closing quote.
  [[nodiscard]] std::expected<bool, std::string> Next(
      std::vector<std::string>& fields);

  // The 1-based line on which the last record read began.
  [[nodiscard]] std::size_t line() const { return recordLine_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t recordLine_ = 0;
};

}  // namespace ravlo::cli
