/*
 * Turns a YAML file of authentication systems, users and groups into a DesiredState, or into one
 * error text that says where the trouble is. ReadDesiredState loads the file up to a size cap and
 * hands its text and directory to ParseDesiredState, which walks the parsed tree with a Reader.
 * The Reader goes through the sections in the file's order, reads the rosters, key files and
 * environment variables they name on the way, and gathers the records in state_. The first failure
 * is thrown as Bad and caught in ParseDesiredState, so a caller gets a complete state or none.
 */
#include "cli/desired_state.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "cli/roster.hpp"
#include "cli/screen_text.hpp"
#include "cli/user_roster.hpp"
#include "provision/bounded_read.hpp"
#include "shared/ascii.hpp"

namespace ravlo::cli {
namespace {

using internal::AsciiLowered;
using Kind = SystemField::Kind;
using AS = AuthenticationSystem;

// An entry sets the member pointer that belongs to its kind and leaves the others null; system()
// picks the pointer by kind without testing it, so a mismatched pair would write through null. No
// key may end in _file or _env, since system() cuts those endings off before it looks a key up.
constexpr SystemField kSystemFields[] = {
    {"description", Kind::kText, &AS::Description},
    {"external_sign_in_url", Kind::kText, &AS::ExternalSignInURL},
    {"internal_private_key", Kind::kText, &AS::InternalPrivateKey, nullptr,
     nullptr, true, true},
    {"send_org_id", Kind::kFlag, nullptr, &AS::SendOrgID},
    {"shortcut_sign_in_enabled", Kind::kFlag, nullptr,
     &AS::ShortcutSignInEnabled},
    {"send_email", Kind::kFlag, nullptr, &AS::SendEmail},
    {"external_public_key", Kind::kText, &AS::ExternalPublicKey, nullptr,
     nullptr, true},
    {"name", Kind::kText, &AS::Name},
    {"send_login", Kind::kFlag, nullptr, &AS::SendLogin},
    {"type", Kind::kText, &AS::Type},
    {"sign_up_email_match", Kind::kText, &AS::SignUpEmailMatch},
    {"internal_public_key", Kind::kText, &AS::InternalPublicKey, nullptr,
     nullptr, true},
    {"priority", Kind::kNumber, nullptr, nullptr, &AS::Priority},
    {"id", Kind::kText, &AS::ID},
    {"external_sign_out_url", Kind::kText, &AS::ExternalSignOutURL},
    {"enabled", Kind::kFlag, nullptr, &AS::Enabled},
};

// A file of a few thousand records is well under this; the cap keeps a
// wrong path (/dev/zero) from filling memory.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
// Aliases let a small file name a huge tree; no desired state has this many
// values.
constexpr std::size_t kMaxValues = 1'000'000;

// A failure at a place in the file, unwound to the reader's top.
struct Bad {
  // The whole message, place included; ParseDesiredState returns it unchanged.
  std::string text;
};

// Good for one read(), which moves state_ out. It keeps references to the name, directory and
// environment, so these must outlive it.
class Reader {
 public:
  Reader(const std::string& name, const std::string& dir,
         const provision::Environment& env)
      : name_(name), dir_(dir), env_(env) {}

  DesiredState read(const YAML::Node& root) {
    // An empty file parses to a null node, not a map, and so is refused here rather than taken as
    // a state with nothing in it.
    if (!root.IsMap()) fail(root, "the file is not a map of sections");
    for (const auto& [key, value] : keys(root)) {
      if (key == "authentication_systems") {
        for (const YAML::Node& n : list(value, key)) system(n);
      } else if (key == "users") {
        for (const YAML::Node& n : list(value, key)) user(n);
      } else if (key == "groups") {
        for (const YAML::Node& n : list(value, key)) group(n);
      } else {
        fail(value, "unknown section \"" + key +
                        "\" (authentication_systems, users, groups)");
      }
    }
    return std::move(state_);
  }

  [[noreturn]] void fail(const YAML::Node& at, const std::string& what) {
    throw Bad{place(at.Mark()) + ": " + what};
  }

  std::string place(const YAML::Mark& m) const {
    const auto line = m.line < 0 ? 1 : m.line + 1;
    const auto column = m.column < 0 ? 1 : m.column + 1;
    return name_ + ":" + std::to_string(line) + ":" + std::to_string(column);
  }

 private:
  // A map's keys in the file's order, each once.
  std::vector<std::pair<std::string, YAML::Node>> keys(const YAML::Node& map) {
    std::vector<std::pair<std::string, YAML::Node>> out;
    for (const auto& kv : map) {
      count(kv.first);
      if (!kv.first.IsScalar()) fail(kv.first, "a key is a plain word");
      const std::string key = kv.first.Scalar();
      for (const auto& [seen, node] : out) {
        if (seen == key) fail(kv.first, "\"" + key + "\" is given twice");
      }
      out.emplace_back(key, kv.second);
    }
    return out;
  }

  std::vector<YAML::Node> list(const YAML::Node& n, const std::string& what) {
    // A section or member list with nothing after its colon is null, and counts as an empty list.
    if (n.IsNull()) return {};
    if (!n.IsSequence()) fail(n, what + " is a list");
    std::vector<YAML::Node> out;
    for (const YAML::Node& item : n) {
      count(item);
      out.push_back(item);
    }
    return out;
  }

  // Counts visits, not distinct nodes, so a list reached through several aliases counts again each
  // time it is walked. Map keys and list items add one each: ten users of two fields add 30. Rows
  // read from a roster file are not counted.
  void count(const YAML::Node& n) {
    if (++values_ > kMaxValues) fail(n, "too many values for a desired state");
  }

  // Scalar() gives the text as written, so an unquoted 123 is taken as the text "123". A key with
  // no value is null, not a scalar, and fails; a quoted empty string passes, and the caller must
  // check for it where it matters.
  std::string scalar(const YAML::Node& n, const std::string& key) {
    if (!n.IsScalar()) fail(n, key + " is a text");
    return n.Scalar();
  }

  bool flag(const YAML::Node& n, const std::string& key) {
    if (n.IsScalar()) {
      if (auto f = ParseFlag(n.Scalar())) return *f;
    }
    // Reached by a list or map as well as by a word ParseFlag does not take; fail() never returns,
    // so no value is needed after it.
    fail(n, key + " is true or false");
  }

  // Relative paths start from the state file's directory, not the working directory: "staff.csv"
  // named in /etc/ravlo/state.yaml is /etc/ravlo/staff.csv. With an empty dir_ the path is left as
  // given.
  std::string path(const std::string& given) const {
    if (given.starts_with('/') || dir_.empty()) return given;
    return dir_ + "/" + given;
  }

  // KEY_file or KEY_env.
  std::string keyMaterial(const YAML::Node& n, const std::string& key,
                          bool file) {
    const std::string given = scalar(n, key);
    if (file) {
      auto bytes = provision::ReadKeyFile(path(given));
      if (!bytes) fail(n, key + ": " + OneLine(given) + ": " + bytes.error());
      return std::move(*bytes);
    }
    auto value = env_(given.c_str());
    // A variable that is set but empty is refused like a missing one, so an empty key never gets
    // into a record.
    if (!value || value->empty()) {
      fail(n, key + ": the variable " + OneLine(given) + " is not set");
    }
    return std::move(*value);
  }

  void system(const YAML::Node& n) {
    if (!n.IsMap()) fail(n, "an authentication system is a map of its fields");
    DesiredSystem out;
    out.origin.text = place(n.Mark());
    for (const auto& [key, value] : keys(n)) {
      std::string field = key;
      int from = 0;  // 1: KEY_file, 2: KEY_env
      // "internal_private_key_file" becomes the field "internal_private_key" with from 1, and
      // "external_public_key_env" becomes "external_public_key" with from 2.
      if (key.ends_with("_file")) {
        field = key.substr(0, key.size() - 5);
        from = 1;
      } else if (key.ends_with("_env")) {
        field = key.substr(0, key.size() - 4);
        from = 2;
      }
      const auto f = std::ranges::find(kSystemFields, field, &SystemField::key);
      // The endings count only for key material: "description_file" is an unknown key although
      // "description" is a field.
      if (f == std::end(kSystemFields) || (from != 0 && !f->keyMaterial)) {
        fail(value, "unknown key \"" + key + "\" of an authentication system");
      }
      if (f->secret && from == 0) {
        fail(value, key +
                        ": a private key is never written in the file; give " +
                        key + "_file or " + key + "_env");
      }
      // keys() has already refused the same key twice; this catches one field given in two ways,
      // such as KEY_file beside KEY_env.
      if (std::ranges::find(out.set, &*f) != out.set.end()) {
        fail(value, field + " is given twice");
      }
      out.set.push_back(&*f);
      switch (f->kind) {
        case Kind::kText:
          out.record.*f->text = from == 0 ? scalar(value, key)
                                          : keyMaterial(value, key, from == 1);
          break;
        case Kind::kFlag:
          out.record.*f->flag = flag(value, key);
          break;
        case Kind::kNumber: {
          // A list, map or null becomes the empty text, so that one test refuses them all.
          // from_chars takes "-3" but not "+3" or " 3"; "12x" stops before the end of the text,
          // and a number too large for 64 bits sets ec.
          const std::string text = value.IsScalar() ? value.Scalar() : "";
          std::int64_t v = 0;
          auto [end, ec] =
              std::from_chars(text.data(), text.data() + text.size(), v);
          if (text.empty() || ec != std::errc() ||
              end != text.data() + text.size()) {
            fail(value, key + " is a whole number");
          }
          out.record.*f->number = v;
          break;
        }
      }
    }
    if (out.record.Name.empty()) {
      fail(n, "an authentication system needs its name");
    }
    // Names are compared exactly, so two that differ only in case are two systems.
    for (const DesiredSystem& s : state_.systems) {
      if (s.record.Name == out.record.Name) {
        fail(n, "the authentication system \"" + OneLine(out.record.Name) +
                    "\" is also at " + s.origin.text);
      }
    }
    state_.systems.push_back(std::move(out));
  }

  // Users written in the file and users from rosters all pass through here, so an address given by
  // both is an error. The index is keyed by the lowered address, while the record keeps its own
  // spelling. The position is stored before the push and equals the place the user is about to
  // take.
  void addUser(DesiredUser u) {
    const std::string folded = AsciiLowered(u.record.Email);
    auto [at, fresh] = userIndex_.emplace(folded, state_.users.size());
    if (!fresh) {
      throw Bad{u.origin.text + ": the user " + OneLine(u.record.Email) +
                " is also at " + state_.users[at->second].origin.text};
    }
    state_.users.push_back(std::move(u));
  }

  // A `from:` entry: the roster's path, or nullopt for a record.
  std::optional<std::string> from(const YAML::Node& n) {
    // The map test must come first: looking up a key in a scalar node throws, and a group member
    // is usually a plain address.
    if (!n.IsMap() || !n["from"]) return std::nullopt;
    if (n.size() != 1) fail(n, "a roster entry has only \"from\"");
    return path(scalar(n["from"], "from"));
  }

  void user(const YAML::Node& n) {
    if (auto roster = from(n)) {
      auto read = ReadUserRoster(*roster);
      if (!read) fail(n["from"], read.error());
      state_.duplicates += read->roster.duplicates;
      for (const RosterEntry& e : read->roster.entries) {
        DesiredUser u{UserRecord(*read, e),
                      {},
                      {RosterName(*roster) + ":" + std::to_string(e.line())}};
        if (e.invalid() != nullptr) {
          fail(n["from"],
               u.origin.text + ": " + e.invalid() + ": " + OneLine(e.email()));
        }
        // A blank cell or a false flag in a roster does not count as given, so the field stays out
        // of set. In a record written in the file, below, a key that is present goes into set even
        // when its value is empty or false. The address is left out in both, as it is what
        // identifies the user.
        for (const UserField* f : read->fields) {
          const bool given = f->text != nullptr ? !(u.record.*f->text).empty()
                                                : u.record.*f->flag;
          if (given && f->text != &User::Email) u.set.push_back(f);
        }
        addUser(std::move(u));
      }
      return;
    }
    if (!n.IsMap()) fail(n, "a user is a map of its fields, or {from: ROSTER}");
    DesiredUser u;
    u.origin.text = place(n.Mark());
    for (const auto& [key, value] : keys(n)) {
      const UserField* f = FindUserField(key);
      if (f == nullptr) fail(value, "unknown key \"" + key + "\" of a user");
      if (f->text != nullptr) {
        u.record.*f->text = scalar(value, key);
      } else {
        u.record.*f->flag = flag(value, key);
      }
      if (f->text != &User::Email) u.set.push_back(f);
    }
    if (u.record.Email.empty()) fail(n, "a user needs its email");
    if (!IsEmailValid(u.record.Email)) {
      // Email is not empty here, so the key "email" is in the map and its node has a place to
      // report.
      fail(n["email"], "not an e-mail address: " + OneLine(u.record.Email));
    }
    addUser(std::move(u));
  }

  void group(const YAML::Node& n) {
    if (!n.IsMap()) fail(n, "a group is a map: name, members");
    DesiredGroup g;
    g.origin.text = place(n.Mark());
    std::unordered_map<std::string, bool> seen;
    auto member = [&](std::string email, const YAML::Node& at) {
      if (!IsEmailValid(email)) {
        fail(at, "not an e-mail address: " + OneLine(email));
      }
      if (!seen.emplace(AsciiLowered(email), true).second) {
        ++g.duplicates;
        return;
      }
      g.members.push_back(std::move(email));
    };
    for (const auto& [key, value] : keys(n)) {
      if (key == "name") {
        g.name = scalar(value, key);
      } else if (key == "members") {
        for (const YAML::Node& m : list(value, key)) {
          if (auto roster = from(m)) {
            auto read = ReadRoster(*roster);
            if (!read) fail(m["from"], read.error());
            g.duplicates += read->duplicates;
            for (const RosterEntry& e : read->entries) {
              if (e.invalid() != nullptr) {
                fail(m["from"], RosterName(*roster) + ":" +
                                    std::to_string(e.line()) + ": " +
                                    e.invalid() + ": " + OneLine(e.email()));
              }
              member(std::string(e.email()), m);
            }
          } else {
            member(scalar(m, "a member"), m);
          }
        }
      } else {
        fail(value, "unknown key \"" + key + "\" of a group (name, members)");
      }
    }
    // Only the name is required; a group without members is kept with an empty list.
    if (g.name.empty()) fail(n, "a group needs its name");
    for (const DesiredGroup& other : state_.groups) {
      if (other.name == g.name) {
        fail(n, "the group \"" + OneLine(g.name) + "\" is also at " +
                    other.origin.text);
      }
    }
    state_.groups.push_back(std::move(g));
  }

  const std::string& name_;
  const std::string& dir_;
  const provision::Environment& env_;
  DesiredState state_;
  // Lowered address to position in state_.users, so that a clash can name where the first one
  // stands.
  std::unordered_map<std::string, std::size_t> userIndex_;
  std::size_t values_ = 0;
};

}  // namespace

// The span, like the pointers in a system's set, refers to a static table and stays valid for the
// whole run.
std::span<const SystemField> SystemFields() { return kSystemFields; }

std::expected<DesiredState, std::string> ParseDesiredState(
    const std::string& text, const std::string& name, const std::string& dir,
    const provision::Environment& env) {
  // Built outside the try block because the handler for yaml-cpp's own errors needs place() to
  // turn their marks into the same NAME:LINE:COLUMN form.
  Reader reader(name, dir, env);
  try {
    const YAML::Node root = YAML::Load(text);
    return reader.read(root);
  } catch (const Bad& bad) {
    return std::unexpected(bad.text);
  } catch (const YAML::Exception& e) {
    return std::unexpected(reader.place(e.mark) + ": " + OneLine(e.msg));
  }
}

std::expected<DesiredState, std::string> ReadDesiredState(
    const std::string& path, const provision::Environment& env) {
  auto fail = [&](const std::string& what) {
    return std::unexpected(path + ": " + what);
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  auto bytes = provision::ReadBounded(fd, kMaxFileBytes);
  // Closed before the result is looked at, so both outcomes release the descriptor.
  close(fd);
  if (!bytes) {
    return fail(provision::FailureText(
        bytes.error(), {.directory = "is a directory",
                        .tooLong = "larger than 16 MiB, not a desired state"}));
  }
  // "/etc/ravlo/state.yaml" gives "/etc/ravlo"; "/state.yaml" gives "/", not the empty text, which
  // would mean the working directory; a bare "state.yaml" gives the empty text.
  const std::size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
  return ParseDesiredState(*bytes, path, dir, env);
}

}  // namespace ravlo::cli
