/*
 * Collects the settings from an Environment, taking a key either from its own variable or from the
 * file that its _FILE variable names. ReadSettings walks kSettings and stores each value through
 * the row's member pointer. Problems are gathered rather than returned at the first one, so the
 * operator sees them together.
 */
#include "provision/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/env.hpp"
#include "provision/bounded_read.hpp"

namespace ravlo::provision {
namespace {

// An empty variable counts as unset: "RAVLO_TOKEN=" is reported missing, and an empty _FILE
// variable beside a direct key is no conflict.
std::optional<std::string> nonEmpty(const Environment& env, const char* name) {
  auto v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// A PEM key is a few hundred bytes; the bound keeps a path such as
// /dev/zero from filling memory.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

}  // namespace

std::expected<std::string, std::string> ReadKeyFile(const std::string& path) {
  const auto unreadable = [](int err) {
    return std::unexpected(std::string("cannot read the file: ") +
                           std::strerror(err));
  };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is read at once, before another call can change it.
  if (fd < 0) return unreadable(errno);
  auto bytes = ReadBounded(fd, kKeyFileLimit);
  // Closed before the result is looked at, so success and failure both release the descriptor.
  close(fd);
  if (bytes) return std::move(*bytes);
  return std::unexpected(FailureText(
      bytes.error(),
      {.directory = "is a directory",
       .tooLong = "is longer than 64 KiB; a PEM key is a few hundred bytes",
       .unreadable = "cannot read the file: "}));
}

Environment ProcessEnvironment() { return &internal::GetEnv; }

// The string_view makes this compare the characters; two const char* would compare addresses.
bool IsNeeded(const SettingRow& setting, SettingNames needed) {
  return std::any_of(needed.begin(), needed.end(), [&](const char* name) {
    return std::string_view(name) == setting.name;
  });
}

std::expected<Settings, Problems> ReadSettings(const Environment& env,
                                               SettingNames needed) {
  Settings s;
  std::string missing;
  Problems problems;
  // Builds one list, as in "RAVLO_URL, RAVLO_TOKEN", for the single line made after the loop.
  auto miss = [&](const std::string& what) {
    missing += missing.empty() ? what : ", " + what;
  };
  for (const SettingRow& setting : kSettings) {
    if (!IsNeeded(setting, needed)) continue;
    if (!IsKey(setting.form)) {
      if (auto v = nonEmpty(env, setting.name)) {
        s.*setting.field = *v;
      } else {
        miss(setting.name);
      }
      continue;
    }
    const std::string fileVar = std::string(setting.name) + "_FILE";
    auto direct = nonEmpty(env, setting.name);
    auto file = nonEmpty(env, fileVar.c_str());
    // With both set neither is preferred, and the file is not opened.
    if (direct && file) {
      problems.push_back(std::string(setting.name) + " and " + fileVar +
                         " are both set: give the key one way");
    } else if (direct) {
      s.*setting.field = *direct;
    } else if (file) {
      if (auto bytes = ReadKeyFile(*file)) {
        s.*setting.field = std::move(*bytes);
      } else {
        problems.push_back(fileVar + ": " + bytes.error());
      }
    } else {
      miss(std::string(setting.name) + " (or " + fileVar + ")");
    }
  }
  if (!missing.empty()) {
    // Known only after the loop, yet put in front so that the missing names are read before the
    // key problems.
    problems.insert(problems.begin(), "missing settings: " + missing);
  }
  if (!problems.empty()) return std::unexpected(std::move(problems));
  return s;
}

}  // namespace ravlo::provision
