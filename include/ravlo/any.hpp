// An owning JSON value of any kind, for record fields whose kind the server
// chooses ("img_digest", "url", ...).
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ravlo {

class Any {
 public:
  using Array = std::vector<Any>;
  // Members in the order the server sent them; a repeated key keeps its
  // first position and its last value.
  using Object = std::vector<std::pair<std::string, Any>>;
  using Value =
      std::variant<std::monostate, bool, double, std::string, Array, Object>;

  // Unset: JSON null was sent, or nothing at all.
  Any() = default;
  Any(bool b) : value_(b) {}    // NOLINT(google-explicit-constructor)
  Any(double d) : value_(d) {}  // NOLINT(google-explicit-constructor)
  Any(std::string s) : value_(std::move(s)) {}    // NOLINT
  Any(const char* s) : value_(std::string(s)) {}  // NOLINT
  Any(Array a) : value_(std::move(a)) {}          // NOLINT
  Any(Object o) : value_(std::move(o)) {}         // NOLINT

  [[nodiscard]] bool has_value() const noexcept {
    return !std::holds_alternative<std::monostate>(value_);
  }
  [[nodiscard]] const Value& value() const noexcept { return value_; }
  [[nodiscard]] Value& value() noexcept { return value_; }

  friend bool operator==(const Any&, const Any&) = default;

 private:
  Value value_;
};

}  // namespace ravlo
