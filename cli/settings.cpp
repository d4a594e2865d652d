/*
 * Builds a command's settings by laying a chosen profile over the environment and passing the
 * merged view to ReadSettings and CheckSettings. The environment's token is resolved first,
 * because the profile step compares its own token with it. A named profile is then looked up in
 * the config file, and a url or token that contradicts it becomes a problem. Problems of both
 * steps are returned together, before anything merged is read. The source lines come last, in the
 * order url, token, trust, proxy.
 */
#include "cli/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "cli/config_file.hpp"
#include "cli/private_file.hpp"
#include "provision/settings_check.hpp"

namespace ravlo::cli {
namespace {

using provision::Environment;
using provision::Problems;

// What every command needs: the server and the token.
constexpr const char* kServer[] = {"RAVLO_URL", "RAVLO_TOKEN"};

// sso ensure makes app's record, which needs the sign-on service, the
// domain and the keys, but no user.
constexpr const char* kSignOn[] = {"RAVLO_URL",
                                   "RAVLO_TOKEN",
                                   "RAVLO_SSO_URL",
                                   "RAVLO_ORG_DOMAIN",
                                   "RAVLO_INTERNAL_PRIVATE_KEY",
                                   "RAVLO_INTERNAL_PUBLIC_KEY",
                                   "RAVLO_EXTERNAL_PUBLIC_KEY"};

// A token is a line; the bound keeps a path such as /dev/zero from filling
// memory.
constexpr std::size_t kTokenFileLimit = 64 * 1024;
constexpr std::size_t kConfigFileLimit = 1024 * 1024;

// A variable set to nothing counts as unset, so an empty RAVLO_TOKEN beside a RAVLO_TOKEN_FILE is
// no conflict and the file is used.
std::optional<std::string> nonEmpty(const Environment& env, const char* name) {
  auto v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// `variable` is what the user is told to unset when a profile disagrees, and is empty for a
// profile's own token; `source` is the finished line for CommandSetup::sources.
struct Token {
  std::string value;
  std::string variable;  // the environment's: RAVLO_TOKEN or ..._FILE
  std::string source;
};

// A token file's token, or why there is none.
std::expected<std::string, std::string> tokenFile(const std::string& path) {
  auto text = ReadPrivateFile(path, kTokenFileLimit, "the token");
  if (!text) return std::unexpected(text.error());
  // Emptiness is judged on what TokenOf returns, not on the file's size.
  std::string token = TokenOf(std::move(*text));
  if (token.empty()) return std::unexpected(path + ": is empty");
  return token;
}

// The environment's token: RAVLO_TOKEN, or the file RAVLO_TOKEN_FILE.
std::expected<std::optional<Token>, std::string> environmentToken(
    const Environment& env) {
  auto direct = nonEmpty(env, "RAVLO_TOKEN");
  auto file = nonEmpty(env, "RAVLO_TOKEN_FILE");
  if (direct && file) {
    return std::unexpected(std::string(
        "RAVLO_TOKEN and RAVLO_TOKEN_FILE are both set: give the token one "
        "way"));
  }
  if (direct) {
    return Token{*direct, "RAVLO_TOKEN", "token from RAVLO_TOKEN"};
  }
  // No token is not an error yet: a profile may still supply one.
  if (!file) return std::nullopt;
  auto token = tokenFile(*file);
  if (!token) return std::unexpected("RAVLO_TOKEN_FILE: " + token.error());
  return Token{*token, "RAVLO_TOKEN_FILE", "token from RAVLO_TOKEN_FILE"};
}

// A path as a profile gives it: "~/" starts in the home directory, and a
// relative path is taken from the config file's directory.
std::string resolved(const std::string& path, const std::string& configFile,
                     const Environment& env) {
  // substr(1) keeps the slash: with HOME=/home/a, "~/t" becomes "/home/a/t".
  if (path.starts_with("~/")) {
    return nonEmpty(env, "HOME").value_or("") + path.substr(1);
  }
  if (path.starts_with('/')) return path;
  // The + 1 keeps the last slash: "t" named in /etc/x/config.toml becomes /etc/x/t.
  return configFile.substr(0, configFile.rfind('/') + 1) + path;
}

// Gives names, not values: "trust from SSL_CERT_FILE and SSL_CERT_DIR" when both are set, `what`
// and `otherwise` ("proxy none") when none is.
std::string environmentSource(const Environment& env, const char* what,
                              std::initializer_list<const char*> names,
                              const char* otherwise) {
  std::string from;
  for (const char* name : names) {
    if (!nonEmpty(env, name)) continue;
    from += from.empty() ? name : std::string(" and ") + name;
  }
  return std::string(what) + " " +
         (from.empty() ? std::string(otherwise) : "from " + from);
}

// The profile's settings put in place of the environment's, and what in
// the environment contradicts them.
struct FromProfile {
  std::optional<std::string> url;
  std::optional<Token> token;
  std::string trustFile, proxy;
  // Each line begins with its setting's name and a space, which sourceOf in CommandSettings
  // matches on; the token's line travels in Token::source instead.
  std::vector<std::string> sources;
  Problems problems;
};

// Without a readable config file that holds the profile there is nothing more to check, so those
// failures return at once. Once it is found, a bad setting only adds its problem and the others
// are still checked, so one run reports them all.
FromProfile fromProfile(const std::string& name, const Environment& env,
                        const std::optional<Token>& envToken) {
  FromProfile out;
  const std::string path = ConfigPath(env);
  if (path.empty()) {
    out.problems.push_back("profile " + name +
                           ": no config file, since neither HOME nor "
                           "XDG_CONFIG_HOME is set");
    return out;
  }
  auto text = ReadPrivateFile(path, kConfigFileLimit,
                              "where the token is and which server it is for");
  if (!text) {
    out.problems.push_back("profile " + name + ": " + text.error());
    return out;
  }
  auto profiles = ParseConfig(*text, path);
  if (!profiles) {
    out.problems.push_back(profiles.error());
    return out;
  }
  const auto found = profiles->find(name);
  if (found == profiles->end()) {
    std::string names;
    for (const auto& [n, p] : *profiles)
      names += (names.empty() ? "" : ", ") + n;
    out.problems.push_back("profile " + name + ": not in " + path + " (" +
                           (names.empty() ? "it has none" : "it has " + names) +
                           ")");
    return out;
  }
  const Profile& p = found->second;
  const auto where = [&](const ConfigValue& v) {
    return "profile " + name + " (" + path + ":" + std::to_string(v.line) + ")";
  };
  // Names both places but neither value, since tokens are reported through here too.
  const auto differs = [&](const std::string& variable, const char* what,
                           const ConfigValue& v) {
    out.problems.push_back(variable + " is set and differs from the " + what +
                           " of " + where(v) + ": unset " + variable +
                           ", or choose no profile");
  };
  if (p.url.line != 0) {
    out.url = p.url.text;
    out.sources.push_back("url from " + where(p.url));
    // Compared byte for byte, so even a trailing slash on one side is a difference; an equal
    // RAVLO_URL may stay set.
    if (auto e = nonEmpty(env, "RAVLO_URL"); e && *e != p.url.text) {
      differs("RAVLO_URL", "url", p.url);
    }
  }
  if (p.tokenFile.line != 0) {
    auto token = tokenFile(resolved(p.tokenFile.text, path, env));
    if (!token) {
      out.problems.push_back(path + ":" + std::to_string(p.tokenFile.line) +
                             ": token_file: " + token.error());
    } else {
      out.token = Token{*token, "",
                        "token from the token_file of " + where(p.tokenFile)};
      // The tokens themselves are compared, not where they are kept, so the same token in two
      // files is no contradiction.
      if (envToken && envToken->value != *token) {
        differs(envToken->variable, "token", p.tokenFile);
      }
    }
  }
  if (p.trustFile.line != 0) {
    out.trustFile = resolved(p.trustFile.text, path, env);
    out.sources.push_back("trust from the trust_file of " + where(p.trustFile));
    // Opened only to learn whether it can be read, so that a bad path is reported with its config
    // line; nothing is read from it. O_NONBLOCK keeps a FIFO without a writer from blocking the
    // open, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(out.trustFile.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      out.problems.push_back(path + ":" + std::to_string(p.trustFile.line) +
                             ": trust_file: " + out.trustFile +
                             ": cannot read the file: " + std::strerror(errno));
    } else {
      close(fd);
    }
  }
  if (p.proxy.line != 0) {
    out.proxy = p.proxy.text;
    out.sources.push_back("proxy from " + where(p.proxy));
  }
  return out;
}

}  // namespace

std::string ConfigPath(const Environment& env) {
  // A relative XDG_CONFIG_HOME is passed over, as the XDG base directory specification asks, and
  // HOME is tried instead.
  if (auto xdg = nonEmpty(env, "XDG_CONFIG_HOME");
      xdg && xdg->starts_with('/')) {
    return *xdg + "/ravlo/config.toml";
  }
  if (auto home = nonEmpty(env, "HOME"))
    return *home + "/.config/ravlo/config.toml";
  return {};
}

std::expected<CommandSetup, Problems> CommandSettings(
    const CommandSettingsFor& what, const Environment& env) {
  Problems problems;
  auto envToken = environmentToken(env);
  if (!envToken) problems.push_back(envToken.error());
  // Stands for the environment's token when reading it failed, so that the profile is still
  // checked and both sets of problems come out together.
  const std::optional<Token> noToken;
  const std::optional<Token>& fromEnvironment = envToken ? *envToken : noToken;

  // A profile is read only when one is chosen.
  const std::string name = !what.profile.empty()
                               ? what.profile
                               : nonEmpty(env, "RAVLO_PROFILE").value_or("");
  FromProfile profile;
  if (!name.empty()) profile = fromProfile(name, env, fromEnvironment);
  problems.insert(problems.end(), profile.problems.begin(),
                  profile.problems.end());
  if (!problems.empty()) return std::unexpected(std::move(problems));

  // When both exist they are equal by now, as a difference has already returned above; the choice
  // only decides which source is named.
  const std::optional<Token>& token =
      profile.token ? profile.token : fromEnvironment;
  // Read and checked as app reads its own, with the profile's and the token
  // file's in place of the environment's.
  const Environment merged =
      [&](const char* variable) -> std::optional<std::string> {
    // As a string_view, == compares characters; on the bare pointer it would compare addresses.
    const std::string_view v = variable;
    if (v == "RAVLO_URL" && profile.url) return profile.url;
    // Does not fall through to `env`: a token read from a file has to appear under this name, and
    // an absent one as unset.
    if (v == "RAVLO_TOKEN") {
      return token ? std::optional(token->value) : std::nullopt;
    }
    return env(variable);
  };
  // Converted in each arm: the arrays differ in length, and a bare ?: would decay them to pointers
  // and lose the number of names.
  const provision::SettingNames needed = what.signOn
                                             ? provision::SettingNames(kSignOn)
                                             : provision::SettingNames(kServer);
  auto s = provision::ReadSettings(merged, needed);
  if (!s) return std::unexpected(std::move(s.error()));
  if (auto bad = provision::CheckSettings(*s, needed); !bad.empty()) {
    return std::unexpected(std::move(bad));
  }

  CommandSetup setup{.settings = std::move(*s),
                     .trustFile = profile.trustFile,
                     .proxy = profile.proxy,
                     .sources = {}};
  const auto sourceOf = [&](std::string_view what) -> std::string {
    for (const std::string& line : profile.sources) {
      if (line.starts_with(what)) return line;
    }
    return {};
  };
  std::string url = sourceOf("url ");
  setup.sources.push_back(url.empty() ? "url from RAVLO_URL" : url);
  // Needs a token to be present, which rests on RAVLO_TOKEN being in both kServer and kSignOn and
  // so asked for above; a new list must name it too.
  setup.sources.push_back(token->source);
  std::string trust = sourceOf("trust ");
  setup.sources.push_back(
      !trust.empty()
          ? trust
          : environmentSource(env, "trust", {"SSL_CERT_FILE", "SSL_CERT_DIR"},
                              "from the system's certificate store"));
  std::string proxy = sourceOf("proxy ");
  setup.sources.push_back(
      !proxy.empty()
          ? proxy
          : environmentSource(env, "proxy", {"HTTPS_PROXY", "https_proxy"},
                              "none"));
  return setup;
}

}  // namespace ravlo::cli
