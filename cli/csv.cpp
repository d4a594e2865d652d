/*
 * Splits CSV text into records, one per call, by moving a single position forward through text
 * held as a view, so that text must outlive the reader. Position and line counter persist between
 * calls, and line breaks inside quotes advance the counter too, which keeps the lines named in
 * failures true to the text.
 */
#include "cli/csv.hpp"

namespace ravlo::cli {

std::string LineError(std::size_t line, std::string_view what) {
  return "line " + std::to_string(line) + ": " + std::string(what);
}

std::expected<bool, std::string> CsvReader::Next(
    std::vector<std::string>& fields) {
  fields.clear();
  if (pos_ >= text_.size()) return false;
  recordLine_ = line_;
  std::string field;
  auto fail = [&](const char* what) {
    return std::unexpected(LineError(recordLine_, what));
  };
  for (;;) {
    // Only a quote at the very start of a field opens quoting; a later one, as in a"b, is kept as
    // it stands.
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      for (;;) {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) {
          return fail("a quoted field is never closed");
        }
        const std::string_view part = text_.substr(pos_, quote - pos_);
        for (char c : part) line_ += c == '\n';
        field += part;
        pos_ = quote + 1;
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field += '"';
          ++pos_;
          continue;
        }
        break;
      }
      if (pos_ < text_.size() && text_[pos_] == '\r' &&
          (pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n')) {
        ++pos_;
      }
      if (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '\n') {
        return fail("text follows a closing quote");
      }
    } else {
      const std::size_t end = text_.find_first_of(",\n", pos_);
      std::string_view part = text_.substr(pos_, end == std::string_view::npos
                                                     ? std::string_view::npos
                                                     : end - pos_);
      pos_ += part.size();
      if (part.ends_with('\r') &&
          (pos_ == text_.size() || text_[pos_] == '\n')) {
        part.remove_suffix(1);
      }
      field += part;
    }
    fields.push_back(std::move(field));
    field.clear();
    if (pos_ >= text_.size()) return true;
    // A separator was found, so another field may follow: for "a," the loop runs once more at the
    // end of the text and adds an empty second field.
    const char sep = text_[pos_++];
    if (sep == '\n') {
      ++line_;
      return true;
    }
  }
}

}  // namespace ravlo::cli
