#include "provision/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "internal/env.hpp"

namespace ravlo::provision {
namespace {

std::optional<std::string> nonEmpty(const Environment& env, const char* name) {
  auto v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// A PEM key is a few hundred bytes; the bound keeps a path such as
// /dev/zero from filling memory.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

// The whole file, byte for byte (a key file's final line break is part of
// the key text), or why it cannot be used. Plain read(2): a pipe such as
// <(command) is read to its end like a file.
std::expected<std::string, std::string> readKeyFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const auto unreadable = [](int err) {
    return std::unexpected(std::string("cannot read the file: ") +
                           std::strerror(err));
  };
  if (fd < 0) return unreadable(errno);
  // A directory named by mistake is told as such, not as a failed read.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return std::unexpected(std::string("is a directory"));
  }
  std::string bytes;
  char buf[4096];
  int err = 0;
  while (bytes.size() <= kKeyFileLimit) {
    const std::size_t want =
        std::min(sizeof buf, kKeyFileLimit + 1 - bytes.size());
    const ssize_t n = read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  if (err != 0) return unreadable(err);
  if (bytes.size() > kKeyFileLimit) {
    return std::unexpected(
        std::string("is longer than 64 KiB; a PEM key is a few hundred bytes"));
  }
  return bytes;
}

}  // namespace

Environment ProcessEnvironment() { return &internal::GetEnv; }

bool IsNeeded(const SettingSpec& spec, SettingNames needed) {
  return std::any_of(needed.begin(), needed.end(), [&](const char* name) {
    return std::string_view(name) == spec.name;
  });
}

std::expected<Settings, Problems> ReadSettings(const Environment& env,
                                               SettingNames needed) {
  Settings s;
  std::string missing;
  Problems problems;
  auto miss = [&](const std::string& what) {
    missing += missing.empty() ? what : ", " + what;
  };
  for (const SettingSpec& spec : kSettings) {
    if (!IsNeeded(spec, needed)) continue;
    if (!IsKey(spec.form)) {
      if (auto v = nonEmpty(env, spec.name)) {
        s.*spec.field = *v;
      } else {
        miss(spec.name);
      }
      continue;
    }
    const std::string fileVar = std::string(spec.name) + "_FILE";
    auto direct = nonEmpty(env, spec.name);
    auto file = nonEmpty(env, fileVar.c_str());
    if (direct && file) {
      problems.push_back(std::string(spec.name) + " and " + fileVar +
                         " are both set: give the key one way");
    } else if (direct) {
      s.*spec.field = *direct;
    } else if (file) {
      if (auto bytes = readKeyFile(*file)) {
        s.*spec.field = std::move(*bytes);
      } else {
        problems.push_back(fileVar + ": " + bytes.error());
      }
    } else {
      miss(std::string(spec.name) + " (or " + fileVar + ")");
    }
  }
  if (!missing.empty()) {
    problems.insert(problems.begin(), "missing settings: " + missing);
  }
  if (!problems.empty()) return std::unexpected(std::move(problems));
  return s;
}

}  // namespace ravlo::provision
