#include "provision/settings.hpp"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "provision/settings_check.hpp"
#include "support/files.hpp"

namespace ravlo::provision {
namespace {

using Vars = std::map<std::string, std::string>;

Environment envOf(Vars vars) {
  return
      [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
      };
}

// --- keys made with OpenSSL, in the forms an operator may hand over ---

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key ecKey(const char* curve) {
  return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve), &EVP_PKEY_free);
}
Key rsaKey() {
  return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}),
             &EVP_PKEY_free);
}

enum class Form { kSec1, kPkcs8, kPublic };

std::string pem(EVP_PKEY* key, Form form) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()),
                                                &BIO_free);
  switch (form) {
    case Form::kSec1:
      PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0,
                                           nullptr, nullptr);
      break;
    case Form::kPkcs8:
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr,
                               nullptr);
      break;
    case Form::kPublic:
      PEM_write_bio_PUBKEY(bio.get(), key);
      break;
  }
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::string chomp(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// What an encrypted traditional key looks like; the body is never decoded.
constexpr const char* kEncryptedKey =
    "-----BEGIN EC PRIVATE KEY-----\n"
    "Proc-Type: 4,ENCRYPTED\n"
    "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n"
    "\n"
    "c2VjcmV0c2VjcmV0c2VjcmV0c2VjcmV0\n"
    "-----END EC PRIVATE KEY-----\n";

constexpr const char* kGarbage = "not a key at all: hunter2-hunter2";

struct Keys {
  std::string sec1, pkcs8, pub, external, otherPub, p384Private, p384Public,
      rsaPrivate, rsaPublic;
};

const Keys& keys() {
  static const Keys k = [] {
    Key internal = ecKey("P-256"), external = ecKey("P-256"),
        other = ecKey("P-256"), p384 = ecKey("P-384"), rsa = rsaKey();
    // The shapes the server is given: no final line break on the internal
    // pair, one on the external key.
    return Keys{chomp(pem(internal.get(), Form::kSec1)),
                pem(internal.get(), Form::kPkcs8),
                chomp(pem(internal.get(), Form::kPublic)),
                pem(external.get(), Form::kPublic),
                pem(other.get(), Form::kPublic),
                pem(p384.get(), Form::kSec1),
                pem(p384.get(), Form::kPublic),
                pem(rsa.get(), Form::kPkcs8),
                pem(rsa.get(), Form::kPublic)};
  }();
  return k;
}

Settings good() {
  const Keys& k = keys();
  return Settings{"https://ravlo.example.org",
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567",
                  "student@example.org",
                  "https://ravlo.example.org:8282",
                  ".example.org",
                  k.sec1,
                  k.pub,
                  k.external};
}

// No line of a secret, nor the token, may surface in a problem line.
void expectNoSecret(const Problems& problems, const Settings& s) {
  for (const auto& line : problems) {
    EXPECT_EQ(line.find(s.token), std::string::npos) << line;
    for (const std::string* key :
         {&s.internalPrivateKey, &s.internalPublicKey, &s.externalPublicKey}) {
      size_t start = 0;
      while (start < key->size()) {
        size_t end = key->find('\n', start);
        if (end == std::string::npos) end = key->size();
        const std::string part = key->substr(start, end - start);
        if (part.size() >= 8) {
          EXPECT_EQ(line.find(part), std::string::npos) << line;
        }
        start = end + 1;
      }
    }
  }
}

// --- CheckSettings ---

TEST(CheckSettings, AcceptsGoodForms) {
  const Keys& k = keys();
  struct Case {
    const char* what;
    std::string Settings::*field;
    std::string value;
  } cases[] = {
      {"as made", &Settings::url, "https://ravlo.example.org"},
      {"port", &Settings::url, "https://ravlo.example.org:65535"},
      {"IPv4", &Settings::url, "https://127.0.0.1:8443"},
      {"IPv6", &Settings::url, "https://[::1]:8443"},
      {"IPv6 without port", &Settings::ssoURL, "https://[2001:db8::7]"},
      {"one-label host", &Settings::ssoURL, "https://localhost:8282"},
      {"hyphens and digits", &Settings::ssoURL, "https://sso-2.x9.example"},
      {"one-label domain", &Settings::orgDomain, ".org"},
      {"upper case domain", &Settings::orgDomain, ".Example-1.ORG"},
      {"PKCS#8 private key", &Settings::internalPrivateKey, k.pkcs8},
      {"private key with final line break", &Settings::internalPrivateKey,
       k.sec1 + "\n"},
      {"public key with CRLF ending", &Settings::internalPublicKey,
       k.pub + "\r\n"},
      {"external key without final line break", &Settings::externalPublicKey,
       chomp(k.external)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s = good();
    s.*c.field = c.value;
    EXPECT_EQ(CheckSettings(s), Problems{});
  }
}

TEST(CheckSettings, NamesEachBadForm) {
  const Keys& k = keys();
  const std::string only = "; give scheme, host and port only";
  const std::string host =
      "host must be a DNS name, an IPv4 address or a bracketed IPv6 address";
  const std::string port = "port must be a number from 1 to 65535";
  const std::string domain =
      "RAVLO_ORG_DOMAIN: must be \".\" and a domain name: labels of letters, "
      "digits and inner hyphens joined by single dots, no trailing dot";
  struct Case {
    std::string Settings::*field;
    std::string value;
    std::string message;
  } cases[] = {
      {&Settings::url, "http://ravlo.example.org",
       "RAVLO_URL: must be an https URL: https://host[:port]"},
      {&Settings::url, "HTTPS://ravlo.example.org",
       "RAVLO_URL: must be an https URL: https://host[:port]"},
      {&Settings::url, "ravlo.example.org",
       "RAVLO_URL: must be an https URL: https://host[:port]"},
      {&Settings::url, "https://", "RAVLO_URL: has no host"},
      {&Settings::url, "https://:443", "RAVLO_URL: has no host"},
      {&Settings::url, "https://ravlo.example.org/",
       "RAVLO_URL: ends in a slash; leave it out"},
      {&Settings::url, "https://ravlo.example.org/api",
       "RAVLO_URL: has a path" + only},
      {&Settings::url, "https://ravlo.example.org?a=b",
       "RAVLO_URL: has a query" + only},
      {&Settings::url, "https://ravlo.example.org#top",
       "RAVLO_URL: has a fragment" + only},
      {&Settings::url, "https://me:pw@ravlo.example.org",
       "RAVLO_URL: has user info" + only},
      {&Settings::url, "https://ravlo..example.org", "RAVLO_URL: " + host},
      {&Settings::url, "https://ravlo.example.org.", "RAVLO_URL: " + host},
      {&Settings::url, "https://-ravlo.example.org", "RAVLO_URL: " + host},
      {&Settings::url, "https://ravlo_1.example.org", "RAVLO_URL: " + host},
      {&Settings::url, "https://ravlo example.org", "RAVLO_URL: " + host},
      {&Settings::url, "https://" + std::string(64, 'a') + ".org",
       "RAVLO_URL: " + host},
      {&Settings::url, "https://256.1.1.1", "RAVLO_URL: " + host},
      {&Settings::url, "https://1.2.3", "RAVLO_URL: " + host},
      {&Settings::url, "https://::1", "RAVLO_URL: " + host},
      {&Settings::url, "https://[::1", "RAVLO_URL: " + host},
      {&Settings::url, "https://[::g]:443", "RAVLO_URL: " + host},
      {&Settings::url, "https://[::1]443", "RAVLO_URL: " + host},
      {&Settings::url, "https://[]", "RAVLO_URL: has no host"},
      {&Settings::url, "https://ravlo.example.org:", "RAVLO_URL: " + port},
      {&Settings::url, "https://ravlo.example.org:0", "RAVLO_URL: " + port},
      {&Settings::url, "https://ravlo.example.org:65536", "RAVLO_URL: " + port},
      {&Settings::url, "https://ravlo.example.org:+443", "RAVLO_URL: " + port},
      {&Settings::url, "https://ravlo.example.org:44 3", "RAVLO_URL: " + port},
      {&Settings::url, "https://[::1]:99999999999", "RAVLO_URL: " + port},
      {&Settings::ssoURL, "https://ravlo.example.org:8282/",
       "RAVLO_SSO_URL: ends in a slash; leave it out"},
      {&Settings::ssoURL, "https://ravlo.example.org:8282/login",
       "RAVLO_SSO_URL: has a path" + only},
      {&Settings::ssoURL, "https://ravlo.example.org:8x82",
       "RAVLO_SSO_URL: " + port},
      {&Settings::orgDomain, "example.org",
       "RAVLO_ORG_DOMAIN: must start with \".\", as in .example.org"},
      {&Settings::orgDomain, ".", domain},
      {&Settings::orgDomain, "..example.org", domain},
      {&Settings::orgDomain, ".example.org.", domain},
      {&Settings::orgDomain, ".example-.org", domain},
      {&Settings::orgDomain, ".exa mple.org", domain},
      {&Settings::orgDomain, ".@example.org", domain},
      {&Settings::internalPrivateKey, kGarbage,
       "RAVLO_INTERNAL_PRIVATE_KEY: must be a PEM private key and nothing "
       "else"},
      {&Settings::internalPrivateKey, "junk\n" + k.sec1,
       "RAVLO_INTERNAL_PRIVATE_KEY: must be a PEM private key and nothing "
       "else"},
      {&Settings::internalPrivateKey, k.sec1 + "\n" + k.pub,
       "RAVLO_INTERNAL_PRIVATE_KEY: must be a PEM private key and nothing "
       "else"},
      {&Settings::internalPrivateKey, k.pub,
       "RAVLO_INTERNAL_PRIVATE_KEY: must be a PEM private key and nothing "
       "else"},
      {&Settings::internalPrivateKey, kEncryptedKey,
       "RAVLO_INTERNAL_PRIVATE_KEY: is encrypted; give the key without a "
       "passphrase"},
      {&Settings::internalPrivateKey,
       "-----BEGIN EC PRIVATE KEY-----\nc2VjcmV0c2VjcmV0\n"
       "-----END EC PRIVATE KEY-----\n",
       "RAVLO_INTERNAL_PRIVATE_KEY: is not a PEM private key that can be "
       "read"},
      {&Settings::internalPrivateKey, k.rsaPrivate,
       "RAVLO_INTERNAL_PRIVATE_KEY: must be an EC key on P-256 (prime256v1)"},
      {&Settings::internalPrivateKey, k.p384Private,
       "RAVLO_INTERNAL_PRIVATE_KEY: must be an EC key on P-256 (prime256v1)"},
      {&Settings::internalPublicKey, k.sec1,
       "RAVLO_INTERNAL_PUBLIC_KEY: must be a PEM public key and nothing else"},
      {&Settings::internalPublicKey, k.otherPub,
       "RAVLO_INTERNAL_PUBLIC_KEY: is not the public half of "
       "RAVLO_INTERNAL_PRIVATE_KEY"},
      {&Settings::internalPublicKey, k.p384Public,
       "RAVLO_INTERNAL_PUBLIC_KEY: must be an EC key on P-256 (prime256v1)"},
      {&Settings::externalPublicKey, kGarbage,
       "RAVLO_EXTERNAL_PUBLIC_KEY: must be a PEM public key and nothing else"},
      {&Settings::externalPublicKey, k.pkcs8,
       "RAVLO_EXTERNAL_PUBLIC_KEY: must be a PEM public key and nothing else"},
      {&Settings::externalPublicKey, k.rsaPublic,
       "RAVLO_EXTERNAL_PUBLIC_KEY: must be an EC key on P-256 (prime256v1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Settings s = good();
    s.*c.field = c.value;
    const Problems problems = CheckSettings(s);
    EXPECT_EQ(problems, Problems{c.message});
    expectNoSecret(problems, s);
  }
}

TEST(CheckSettings, ReportsEveryProblemAtOnce) {
  Settings s = good();
  s.url = "http://ravlo.example.org";
  s.ssoURL = "https://ravlo.example.org:8282/";
  s.orgDomain = "example.org";
  s.internalPrivateKey = kGarbage;
  s.internalPublicKey = keys().sec1;
  s.externalPublicKey = keys().rsaPublic;
  const Problems problems = CheckSettings(s);
  EXPECT_EQ(problems,
            (Problems{
                "RAVLO_URL: must be an https URL: https://host[:port]",
                "RAVLO_SSO_URL: ends in a slash; leave it out",
                "RAVLO_ORG_DOMAIN: must start with \".\", as in .example.org",
                "RAVLO_INTERNAL_PRIVATE_KEY: must be a PEM private key and "
                "nothing else",
                "RAVLO_INTERNAL_PUBLIC_KEY: must be a PEM public key and "
                "nothing else",
                "RAVLO_EXTERNAL_PUBLIC_KEY: must be an EC key on P-256 "
                "(prime256v1)",
            }));
  expectNoSecret(problems, s);
}

// `text` with the bytes of its PEM block's DER changed by `edit`.
std::string editDer(const std::string& text,
                    const std::function<void(std::string&)>& edit) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  if (PEM_read_bio(in.get(), &name, &header, &data, &len) != 1) return "";
  std::string der(reinterpret_cast<char*>(data), static_cast<size_t>(len));
  edit(der);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()),
                                                &BIO_free);
  PEM_write_bio(out.get(), name, header,
                reinterpret_cast<const unsigned char*>(der.data()),
                static_cast<long>(der.size()));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  char* p = nullptr;
  const long n = BIO_get_mem_data(out.get(), &p);
  return std::string(p, static_cast<size_t>(n));
}

// Keys in the usual layouts whose public point is off the curve.
TEST(CheckSettings, RefusesUsualLayoutsWithAPointOffTheCurve) {
  const Keys& k = keys();
  const auto offCurve = [](std::string& der) { der.back() ^= 1; };
  const std::string unreadablePrivate =
      "RAVLO_INTERNAL_PRIVATE_KEY: is not a PEM private key that can be read";
  struct Case {
    std::string Settings::*field;
    std::string value;
    std::string message;
  } cases[] = {
      {&Settings::externalPublicKey, editDer(k.external, offCurve),
       "RAVLO_EXTERNAL_PUBLIC_KEY: is not a PEM public key that can be read"},
      {&Settings::internalPrivateKey, editDer(k.sec1, offCurve),
       unreadablePrivate},
      {&Settings::internalPrivateKey, editDer(k.pkcs8, offCurve),
       unreadablePrivate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Settings s = good();
    s.*c.field = c.value;
    EXPECT_EQ(CheckSettings(s), Problems{c.message});
  }
}

// The pair scripts/make-keys.sh makes is what an operator is told to use.
TEST(CheckSettings, AcceptsKeysFromMakeKeys) {
  test::TempDir dir;
  const std::string cmd =
      "'" + test::SourceDir() + "/scripts/make-keys.sh' '" + dir.path() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Settings s = good();
  s.internalPrivateKey = test::ReadFile(dir.path() + "/internal-private.pem");
  s.internalPublicKey = test::ReadFile(dir.path() + "/internal-public.pem");
  s.externalPublicKey = test::ReadFile(dir.path() + "/external-public.pem");
  EXPECT_EQ(CheckSettings(s), Problems{});
}

// --- ReadSettings ---

Vars allVars() {
  const Settings s = good();
  return {{"RAVLO_URL", s.url},
          {"RAVLO_TOKEN", s.token},
          {"RAVLO_USER_EMAIL", s.userEmail},
          {"RAVLO_SSO_URL", s.ssoURL},
          {"RAVLO_ORG_DOMAIN", s.orgDomain},
          {"RAVLO_INTERNAL_PRIVATE_KEY", s.internalPrivateKey},
          {"RAVLO_INTERNAL_PUBLIC_KEY", s.internalPublicKey},
          {"RAVLO_EXTERNAL_PUBLIC_KEY", s.externalPublicKey}};
}

TEST(ReadSettings, ReadsEveryVariable) {
  auto s = ReadSettings(envOf(allVars()));
  ASSERT_TRUE(s.has_value());
  const Settings want = good();
  EXPECT_EQ(s->url, want.url);
  EXPECT_EQ(s->token, want.token);
  EXPECT_EQ(s->userEmail, want.userEmail);
  EXPECT_EQ(s->ssoURL, want.ssoURL);
  EXPECT_EQ(s->orgDomain, want.orgDomain);
  EXPECT_EQ(s->internalPrivateKey, want.internalPrivateKey);
  EXPECT_EQ(s->internalPublicKey, want.internalPublicKey);
  EXPECT_EQ(s->externalPublicKey, want.externalPublicKey);
}

TEST(ReadSettings, NamesMissingAndEmptyVariablesInOneLine) {
  Vars vars = allVars();
  vars.erase("RAVLO_TOKEN");
  vars["RAVLO_SSO_URL"] = "";
  vars.erase("RAVLO_EXTERNAL_PUBLIC_KEY");
  vars["RAVLO_EXTERNAL_PUBLIC_KEY_FILE"] = "";
  auto s = ReadSettings(envOf(vars));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), Problems{"missing settings: RAVLO_TOKEN, RAVLO_SSO_URL, "
                                "RAVLO_EXTERNAL_PUBLIC_KEY (or "
                                "RAVLO_EXTERNAL_PUBLIC_KEY_FILE)"});
}

TEST(ReadSettings, KeyFilesAreReadByteForByte) {
  test::TempDir dir;
  const std::string withBreak = keys().external;  // ends in "\n"
  const std::string withoutBreak = keys().sec1;
  Vars vars = allVars();
  vars.erase("RAVLO_EXTERNAL_PUBLIC_KEY");
  vars.erase("RAVLO_INTERNAL_PRIVATE_KEY");
  vars["RAVLO_EXTERNAL_PUBLIC_KEY_FILE"] = dir.write("ext.pem", withBreak);
  vars["RAVLO_INTERNAL_PRIVATE_KEY_FILE"] = dir.write("priv.pem", withoutBreak);
  auto s = ReadSettings(envOf(vars));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->externalPublicKey, withBreak);
  EXPECT_EQ(s->internalPrivateKey, withoutBreak);
}

// A key file is read up to 64 KiB: what goes on past that (a device, a huge
// file) is a settings problem, never a read until memory runs out.
TEST(ReadSettings, KeyFilesAreReadWithABound) {
  test::TempDir dir;
  const std::string limit(64 * 1024, 'k');
  const std::string longer =
      "RAVLO_INTERNAL_PRIVATE_KEY_FILE: is longer than 64 KiB; a PEM key is a "
      "few hundred bytes";
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> problem;  // nullopt: read whole
  } cases[] = {
      {"64 KiB", dir.write("limit.pem", limit), std::nullopt},
      {"a byte more", dir.write("over.pem", limit + "k"), longer},
      {"a device that never ends", "/dev/zero", longer},
      {"a directory", dir.path(),
       "RAVLO_INTERNAL_PRIVATE_KEY_FILE: is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Vars vars = allVars();
    vars.erase("RAVLO_INTERNAL_PRIVATE_KEY");
    vars["RAVLO_INTERNAL_PRIVATE_KEY_FILE"] = c.path;
    auto s = ReadSettings(envOf(vars));
    if (c.problem) {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error(), Problems{*c.problem});
    } else {
      ASSERT_TRUE(s.has_value()) << s.error().front();
      EXPECT_EQ(s->internalPrivateKey, limit);
    }
  }
}

// Operators hand keys over as NAME_FILE=<(command): a pipe.
TEST(ReadSettings, AKeyFileMayBeAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string key = keys().external;
  ASSERT_EQ(write(fds[1], key.data(), key.size()),
            static_cast<ssize_t>(key.size()));
  close(fds[1]);
  Vars vars = allVars();
  vars.erase("RAVLO_EXTERNAL_PUBLIC_KEY");
  vars["RAVLO_EXTERNAL_PUBLIC_KEY_FILE"] = "/dev/fd/" + std::to_string(fds[0]);
  auto s = ReadSettings(envOf(vars));
  close(fds[0]);
  ASSERT_TRUE(s.has_value()) << s.error().front();
  EXPECT_EQ(s->externalPublicKey, key);
}

TEST(ReadSettings, RejectsAKeyGivenBothWaysOrAnUnreadableFile) {
  test::TempDir dir;
  Vars vars = allVars();
  vars["RAVLO_INTERNAL_PUBLIC_KEY_FILE"] = dir.write("pub.pem", keys().pub);
  vars.erase("RAVLO_EXTERNAL_PUBLIC_KEY");
  vars["RAVLO_EXTERNAL_PUBLIC_KEY_FILE"] = dir.path() + "/absent.pem";
  auto s = ReadSettings(envOf(vars));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(),
            (Problems{"RAVLO_INTERNAL_PUBLIC_KEY and "
                      "RAVLO_INTERNAL_PUBLIC_KEY_FILE are both set: give the "
                      "key one way",
                      "RAVLO_EXTERNAL_PUBLIC_KEY_FILE: cannot read the file: "
                      "No such file or directory"}));
  expectNoSecret(s.error(), good());
}

// A program that needs only some settings reads and checks only those: the
// others may be absent, unreadable or malformed.
TEST(ReadSettings, ASubsetIsReadAndCheckedAlone) {
  constexpr const char* kServer[] = {"RAVLO_URL", "RAVLO_TOKEN"};
  Vars vars = {{"RAVLO_URL", "https://host/path"},
               {"RAVLO_SSO_URL", "not a URL"},
               {"RAVLO_INTERNAL_PRIVATE_KEY_FILE", "/nonexistent"}};
  auto missing = ReadSettings(envOf(vars), kServer);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), Problems{"missing settings: RAVLO_TOKEN"});

  vars["RAVLO_TOKEN"] = "t";
  auto s = ReadSettings(envOf(vars), kServer);
  ASSERT_TRUE(s.has_value()) << s.error().front();
  EXPECT_EQ(s->token, "t");
  EXPECT_EQ(s->ssoURL, "");
  EXPECT_EQ(CheckSettings(*s, kServer),
            Problems{"RAVLO_URL: has a path; give scheme, host and port only"});

  // The pair is still checked when both halves are in the subset.
  constexpr const char* kKeys[] = {"RAVLO_INTERNAL_PRIVATE_KEY",
                                   "RAVLO_INTERNAL_PUBLIC_KEY"};
  Settings pair = good();
  pair.internalPublicKey = keys().external;
  pair.url = "bad";
  EXPECT_EQ(CheckSettings(pair, kKeys),
            Problems{"RAVLO_INTERNAL_PUBLIC_KEY: is not the public half of "
                     "RAVLO_INTERNAL_PRIVATE_KEY"});
}

}  // namespace
}  // namespace ravlo::provision
