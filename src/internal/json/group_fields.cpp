// The group record's JSON form: every field is always written.
#include "internal/json/decode_owned.hpp"
#include "internal/json/record_codec.hpp"
#include "ravlo/group.hpp"

namespace ravlo {
namespace internal::json {

template <>
struct RecordFields<Group> {
  static constexpr std::string_view kName = "Group";
  // No entry sets the omit flag, so a default Group still encodes name, org_id, id and
  // count_users.
  static constexpr Field<Group> kFields[] = {
      {"name", &Group::Name},
      {"org_id", &Group::OrgID},
      {"id", &Group::ID},
      {"count_users", &Group::CountUsers},
  };
};

// FindGroups decodes the list answer into this wrapper, then moves the vector out and returns it
// with the status.
template <>
struct RecordFields<Groups> {
  static constexpr std::string_view kName = "Groups";
  static constexpr Field<Groups> kFields[] = {
      {"groups", ListOf<&Groups::Groups>()},
  };
};

}  // namespace internal::json

RAVLO_DEFINE_JSON_CODEC(Group)
RAVLO_DEFINE_JSON_CODEC(Groups)

}  // namespace ravlo
