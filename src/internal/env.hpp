// The one way the library and its programs read the process environment.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace ravlo::internal {

// The variable's value, or nothing when it is unset (set and empty is "").
[[nodiscard]] inline std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The first of the variables that is set and not empty; "" when none is.
[[nodiscard]] inline std::string FirstEnv(
    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto v = GetEnv(name); v && !v->empty()) return std::move(*v);
  }
  return {};
}

}  // namespace ravlo::internal
