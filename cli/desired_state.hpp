// A desired state: how the server should look, as a YAML file.
//
//   authentication_systems:
//     - name: Brenlo SSO
//       type: external
//       internal_private_key_file: keys/internal.pem
//       external_public_key_env: BRENLO_SSO_PUBLIC_KEY
//   users:
//     - email: ada@brenlo.example
//       firstname: Ada
//     - from: class-3b.csv
//   groups:
//     - name: Brenlo students
//       members: [ada@brenlo.example, {from: class-3b.csv}]
//
// Records use the library's JSON keys. Key material comes from KEY_file (a
// path relative to the file) or KEY_env (an environment variable); the
// private key is never written in the file. Rosters (`from:`) are read as
// `ravlo users create` reads them.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/user_fields.hpp"
#include "provision/settings.hpp"
#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

// The fields of an authentication system that a file may set. `id` is sent
// when it is created but never compared: it is the server's to keep.
struct SystemField {
  enum class Kind { kText, kFlag, kNumber };
  std::string_view key;
  Kind kind;
  std::string AuthenticationSystem::*text = nullptr;
  bool AuthenticationSystem::*flag = nullptr;
  std::int64_t AuthenticationSystem::*number = nullptr;
  // Key material: from KEY_file or KEY_env; the private key only so.
  bool keyMaterial = false;
  bool secret = false;
};

// Where an item was declared: "org.yaml:12:5" or "class.csv:4".
struct Origin {
  std::string text;
};

struct DesiredSystem {
  AuthenticationSystem record;
  std::vector<const SystemField*> set;  // in the file's order
  Origin origin;
};

struct DesiredUser {
  User record;                        // its Email and the fields set
  std::vector<const UserField*> set;  // besides email
  Origin origin;
};

struct DesiredGroup {
  std::string name;
  std::vector<std::string> members;  // addresses, repeats dropped
  std::size_t duplicates = 0;
  Origin origin;
};

struct DesiredState {
  std::vector<DesiredSystem> systems;
  std::vector<DesiredUser> users;
  std::vector<DesiredGroup> groups;
  std::size_t duplicates = 0;  // repeats within the rosters
};

[[nodiscard]] std::span<const SystemField> SystemFields();

// Reads the file at `path`. Fails with "FILE:LINE:COLUMN: what" for YAML
// that does not parse, an unknown key, a value of the wrong kind, a record
// without its name or email, an address that is not one, a user or system
// declared twice, a private key written in the file, and a roster, key
// file or variable that cannot be read. Nothing has been sent then.
[[nodiscard]] std::expected<DesiredState, std::string> ReadDesiredState(
    const std::string& path, const provision::Environment& env);

// The same from the file's text; `name` names it in failures and `dir` is
// where its relative paths start.
[[nodiscard]] std::expected<DesiredState, std::string> ParseDesiredState(
    const std::string& text, const std::string& name, const std::string& dir,
    const provision::Environment& env);

}  // namespace ravlo::cli
