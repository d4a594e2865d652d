// The group record and the group list envelope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ravlo/any.hpp"
#include "ravlo/error.hpp"
#include "ravlo/export.hpp"

namespace ravlo {

// One group. Every field is always written ("org_id" as null when unset).
struct Group {
  std::string Name;
  Any OrgID;
  std::string ID;
  std::int64_t CountUsers = 0;

  friend bool operator==(const Group&, const Group&) = default;
};

// A group list, under the key "groups".
struct Groups {
  std::vector<Group> Groups;

  friend bool operator==(const struct Groups&, const struct Groups&) = default;
};

[[nodiscard]] RAVLO_API Result<std::string> EncodeJSON(const Group& g);
[[nodiscard]] RAVLO_API Result<std::string> EncodeJSON(const Groups& g);
[[nodiscard]] RAVLO_API Result<void> DecodeJSON(std::string_view json,
                                                Group& g);
[[nodiscard]] RAVLO_API Result<void> DecodeJSON(std::string_view json,
                                                Groups& g);

}  // namespace ravlo
