#include "cli/config_file.hpp"

// Header-only, and failures as values: the parser is compiled into this
// file alone (so the fuzz build instruments it), and a bad file is an
// answer, not an exception.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
// toml++ 3.3 asserts a precondition that "[[" and a line break break (the
// parser then reports the error itself), and under NDEBUG tells the
// optimiser to assume it instead. Its checks are made no-ops, never
// aborts nor assumptions.
#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

#include <vector>

#include "cli/suggest.hpp"

namespace ravlo::cli {
namespace {

struct Key {
  const char* name;
  ConfigValue Profile::*field;
};

constexpr Key kKeys[] = {
    {"url", &Profile::url},
    {"token_file", &Profile::tokenFile},
    {"trust_file", &Profile::trustFile},
    {"proxy", &Profile::proxy},
};

std::string at(std::string_view path, const toml::source_region& where) {
  return std::string(path) + ":" + std::to_string(where.begin.line) + ": ";
}

std::string unknownKey(std::string_view key) {
  if (key == "token") {
    return "token: the token is never kept here; put it in a file of its "
           "own (chmod 600) and name that file with token_file";
  }
  std::vector<std::string> names;
  std::string list;
  for (const Key& k : kKeys) {
    names.emplace_back(k.name);
    list += list.empty() ? k.name : std::string(", ") + k.name;
  }
  const std::string near = Nearest(key, names);
  return "unknown key \"" + std::string(key) + "\"" +
         (near.empty() ? "" : "; did you mean " + near + "?") +
         " (a profile takes " + list + ")";
}

}  // namespace

std::expected<Profiles, std::string> ParseConfig(std::string_view text,
                                                 std::string_view path) {
  // toml++ 3.3's test for Unicode white space reaches a point it marks
  // unreachable for much of U+00A1..U+0499 and U+FBE6..U+FEFE (undefined
  // behaviour), so the file is held to ASCII, which its URLs, paths and
  // proxies are in practice.
  std::size_t line = 1;
  for (char c : text) {
    if (c == '\n') ++line;
    if (static_cast<unsigned char>(c) >= 0x80) {
      return std::unexpected(std::string(path) + ":" + std::to_string(line) +
                             ": a byte that is not ASCII; the config file is "
                             "read as ASCII text");
    }
  }
  toml::parse_result parsed = toml::parse(text, path);
  if (!parsed) {
    const toml::parse_error& e = parsed.error();
    return std::unexpected(at(path, e.source()) + std::string(e.description()));
  }
  Profiles profiles;
  for (const auto& [name, node] : parsed.table()) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      return std::unexpected(
          at(path, name.source()) + std::string(name.str()) +
          ": settings belong to a profile: put them under [NAME]");
    }
    Profile& profile = profiles[std::string(name.str())];
    for (const auto& [key, value] : *table) {
      const Key* known = nullptr;
      for (const Key& k : kKeys) {
        if (key.str() == k.name) known = &k;
      }
      if (known == nullptr) {
        return std::unexpected(at(path, key.source()) + "profile " +
                               std::string(name.str()) + ": " +
                               unknownKey(key.str()));
      }
      const std::optional<std::string_view> s = value.value<std::string_view>();
      if (!s || s->empty()) {
        return std::unexpected(at(path, value.source()) + "profile " +
                               std::string(name.str()) + ": " + known->name +
                               ": " + (s ? "is empty" : "a quoted string"));
      }
      // "\u0000" is valid TOML, and would cut a path short.
      for (char c : *s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          return std::unexpected(at(path, value.source()) + "profile " +
                                 std::string(name.str()) + ": " + known->name +
                                 ": holds a control character");
        }
      }
      profile.*known->field = {std::string(*s), value.source().begin.line};
    }
  }
  return profiles;
}

}  // namespace ravlo::cli
