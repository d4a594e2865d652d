#include "provision/settings.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ravlo::provision {
namespace {

struct Text {
  const char* name;
  std::string Settings::*field;
};
constexpr Text kTexts[] = {
    {"RAVLO_URL", &Settings::url},
    {"RAVLO_TOKEN", &Settings::token},
    {"RAVLO_USER_EMAIL", &Settings::userEmail},
    {"RAVLO_SSO_URL", &Settings::ssoURL},
    {"RAVLO_ORG_DOMAIN", &Settings::orgDomain},
};
constexpr Text kKeys[] = {
    {"RAVLO_INTERNAL_PRIVATE_KEY", &Settings::internalPrivateKey},
    {"RAVLO_INTERNAL_PUBLIC_KEY", &Settings::internalPublicKey},
    {"RAVLO_EXTERNAL_PUBLIC_KEY", &Settings::externalPublicKey},
};

std::optional<std::string> nonEmpty(const Environment& env, const char* name) {
  auto v = env(name);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// The whole file, byte for byte: a key file's final line break is part of
// the key text.
std::optional<std::string> readFile(const std::string& path, int& err) {
  // stdio rather than fstream: the stream classes set up the locale, which
  // costs every run ~0.5 MiB and ~0.4 ms.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    err = errno;
    return std::nullopt;
  }
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    err = EIO;
    return std::nullopt;
  }
  return s;
}

}  // namespace

Environment ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::expected<Settings, Problems> ReadSettings(const Environment& env) {
  Settings s;
  std::string missing;
  Problems problems;
  auto miss = [&](const std::string& what) {
    missing += missing.empty() ? what : ", " + what;
  };
  for (const auto& t : kTexts) {
    if (auto v = nonEmpty(env, t.name)) {
      s.*t.field = *v;
    } else {
      miss(t.name);
    }
  }
  for (const auto& k : kKeys) {
    const std::string fileVar = std::string(k.name) + "_FILE";
    auto direct = nonEmpty(env, k.name);
    auto file = nonEmpty(env, fileVar.c_str());
    if (direct && file) {
      problems.push_back(std::string(k.name) + " and " + fileVar +
                         " are both set: give the key one way");
    } else if (direct) {
      s.*k.field = *direct;
    } else if (file) {
      int err = 0;
      if (auto bytes = readFile(*file, err)) {
        s.*k.field = std::move(*bytes);
      } else {
        problems.push_back(fileVar +
                           ": cannot read the file: " + std::strerror(err));
      }
    } else {
      miss(std::string(k.name) + " (or " + fileVar + ")");
    }
  }
  if (!missing.empty()) {
    problems.insert(problems.begin(), "missing settings: " + missing);
  }
  if (!problems.empty()) return std::unexpected(std::move(problems));
  return s;
}

std::string UsageText(const char* program, std::string_view variation) {
  std::string text = std::string("usage: ") + program + R"(

Provisions a Ravlo server for one organisation: finds the user by e-mail
address, makes sure the organisation's single-sign-on service is registered
(asking before it creates it) and enrols the user in the student group.
Takes no arguments; reads at most one line from standard input: the answer
Y creates the sign-on service.
)";
  if (!variation.empty()) {
    text += "\n";
    text += variation;
  }
  return text + R"(
Settings, all required, from the environment:
  RAVLO_URL         the server's base URL: https://host[:port], where host
                    is a DNS name, an IPv4 address or a bracketed IPv6
                    address and port is 1 to 65535; no path, query,
                    fragment, user info or trailing slash
  RAVLO_TOKEN       the API token
  RAVLO_USER_EMAIL  the e-mail address of the user to enrol
  RAVLO_SSO_URL     the sign-in service, in the same form as RAVLO_URL,
                    usually https://host:8282
  RAVLO_ORG_DOMAIN  the organisation's e-mail domain with a leading ".",
                    as in .example.org
  RAVLO_INTERNAL_PRIVATE_KEY  PEM text of an EC private key on P-256
                              (prime256v1), not encrypted
  RAVLO_INTERNAL_PUBLIC_KEY   PEM text (PUBLIC KEY) of its public half
  RAVLO_EXTERNAL_PUBLIC_KEY   PEM text (PUBLIC KEY) of the sign-in
                              service's P-256 public key
  Each key may instead be given as the same name with _FILE appended,
  naming a file whose bytes are used exactly as they are. Each key is one
  PEM block; white space may follow it.

Trust: the system's certificate store; SSL_CERT_FILE and SSL_CERT_DIR
replace it. Proxies: HTTPS_PROXY (or https_proxy) and NO_PROXY (or no_proxy).

Exit status: 0 at the end of a run, 1 when the user lookup fails, 2 for
missing or malformed settings.
)";
}

}  // namespace ravlo::provision
