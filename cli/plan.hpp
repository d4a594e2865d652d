// The items of a desired state's plan, and how one is judged and shown: a
// record on the server against the fields the file sets, field by field.
//
//   create authentication_system "Brenlo SSO"
//   drift user ada@brenlo.example (id u1): firstname: server "Ada", file "Adah"
//   join member ada@brenlo.example in "Brenlo students" (id u1): ...
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.hpp"
#include "cli/desired_state.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

// One field that differs: its key, the server's value and the file's. Key
// material shows as "(hidden)" (the private key) or a fingerprint.
struct FieldDiff {
  std::string field;
  std::string server;
  std::string file;
};

// The fields the file sets for `want` that `have` holds otherwise. The
// server's own (id, timestamps, counts) are not compared.
[[nodiscard]] std::vector<FieldDiff> SystemDiff(
    const DesiredSystem& want, const AuthenticationSystem& have);

// The same for a user, judged from what the search showed of it: a field
// the answer does not show (an empty text, a false flag) is not judged, and
// is named in `unjudged`.
struct UserJudgement {
  std::vector<FieldDiff> diff;
  std::vector<std::string> unjudged;
};
[[nodiscard]] UserJudgement UserDiff(const DesiredUser& want,
                                     const User& shown);

// "sha256:1f2e3d4c5b6a7988": the first 16 hex digits of the text's SHA-256.
[[nodiscard]] std::string Fingerprint(std::string_view text);

struct PlanItem {
  std::string_view kind{};     // authentication_system, user, group, member
  std::string key{};           // the name, or the address
  std::string group{};         // a member's group
  std::string_view action{};   // create, exists, drift, join, missing, ...
  std::string_view outcome{};  // apply's: created, joined, refused, ...
  std::string id{};
  std::vector<FieldDiff> diff{};
  std::string detail{};
};

// The item's line of text, or its JSON object (kind, key, group for a
// member, action, outcome when applied, id, diff, detail).
[[nodiscard]] std::string ItemLine(const PlanItem& item, Format format);

}  // namespace ravlo::cli
