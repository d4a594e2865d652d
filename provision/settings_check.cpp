#include "provision/settings_check.hpp"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "provision/p256_key.hpp"

namespace ravlo::provision {
namespace {

using Reason = std::optional<std::string>;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// Labels of letters, digits and inner hyphens joined by single dots, with no
// trailing dot: the form both a host name and the organisation domain take.
bool isDomainName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  while (true) {
    const size_t dot = name.find('.');
    const std::string_view label = name.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' ||
        label.back() == '-' ||
        !std::all_of(label.begin(), label.end(),
                     [](char c) { return isAlnum(c) || c == '-'; })) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

bool isAddress(int family, std::string_view text) {
  unsigned char buf[16];
  return inet_pton(family, std::string(text).c_str(), buf) == 1;
}

// A host name whose last label is all digits would be taken for an IPv4
// address by resolvers, so it must be a well-formed one.
bool isHost(std::string_view host) {
  const std::string_view last = host.substr(host.rfind('.') + 1);
  if (allDigits(last)) return isAddress(AF_INET, host);
  return isDomainName(host);
}

bool isPort(std::string_view port) {
  if (!allDigits(port) || port.size() > 5) return false;
  const long n = std::stol(std::string(port));
  return n >= 1 && n <= 65535;
}

// https://host[:port] and nothing more: the client appends request paths to
// it, so anything after the authority would end up inside every URL.
Reason urlForm(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  constexpr const char* kOnly = "; give scheme, host and port only";
  if (url.substr(0, kScheme.size()) != kScheme) {
    return "must be an https URL: https://host[:port]";
  }
  url.remove_prefix(kScheme.size());
  const size_t end = url.find_first_of("/?#");
  if (end != std::string_view::npos) {
    const char c = url[end];
    if (c == '?') return std::string("has a query") + kOnly;
    if (c == '#') return std::string("has a fragment") + kOnly;
    if (end + 1 == url.size()) return "ends in a slash; leave it out";
    return std::string("has a path") + kOnly;
  }
  if (url.find('@') != std::string_view::npos) {
    return std::string("has user info") + kOnly;
  }
  if (url.empty()) return "has no host";

  constexpr const char* kHost =
      "host must be a DNS name, an IPv4 address or a bracketed IPv6 address";
  std::string_view host = url;
  std::optional<std::string_view> port;
  bool hostOK = false;
  if (url.front() == '[') {
    const size_t close = url.find(']');
    if (close != std::string_view::npos) {
      host = url.substr(1, close - 1);
      hostOK = isAddress(AF_INET6, host);
      const std::string_view rest = url.substr(close + 1);
      if (!rest.empty()) {
        if (rest.front() == ':') {
          port = rest.substr(1);
        } else {
          hostOK = false;
        }
      }
    }
  } else {
    if (std::count(url.begin(), url.end(), ':') > 1) return kHost;
    const size_t colon = url.find(':');
    host = url.substr(0, colon);
    if (colon != std::string_view::npos) port = url.substr(colon + 1);
    hostOK = isHost(host);
  }
  if (host.empty()) return "has no host";
  if (!hostOK) return kHost;
  if (port && !isPort(*port)) return "port must be a number from 1 to 65535";
  return std::nullopt;
}

Reason domainForm(std::string_view domain) {
  if (domain.substr(0, 1) != ".") {
    return "must start with \".\", as in .example.org";
  }
  if (!isDomainName(domain.substr(1))) {
    return "must be \".\" and a domain name: labels of letters, digits and "
           "inner hyphens joined by single dots, no trailing dot";
  }
  return std::nullopt;
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// OpenSSL would otherwise ask the terminal for a passphrase.
int noPassphrase(char*, int, int, void*) { return 0; }

enum class Kind { kPrivate, kPublic };

struct Parsed {
  Key key;
  Reason problem;
};

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

Bio memoryBio(const std::string& text) {
  return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
             &BIO_free);
}

// The first PEM block of a text that starts with one. Its label is empty
// when anything but white space follows the block.
struct PemBlock {
  std::string label;
  bool encrypted = false;
  std::string der;
};

PemBlock readPem(const std::string& text) {
  PemBlock block;
  Bio bio = memoryBio(text);
  if (text.rfind("-----BEGIN ", 0) != 0 || !bio) return block;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) return block;
  block.label = name;
  block.encrypted = header[0] != '\0';
  block.der.assign(reinterpret_cast<const char*>(data),
                   static_cast<std::size_t>(len));
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  char rest[256];
  int n;
  while ((n = BIO_read(bio.get(), rest, sizeof rest)) > 0) {
    if (!std::all_of(rest, rest + n, [](char c) {
          return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        })) {
      block.label.clear();
    }
  }
  return block;
}

// The key through only the decoders that can apply to an EC key in this
// form. PEM_read_bio_PrivateKey and PEM_read_bio_PUBKEY try every decoder of
// every provider, which costs more CPU than the rest of a run; anything this
// does not read is left to them, so their verdicts stay the same.
Key decodeEC(const PemBlock& block, Kind kind) {
  if (EVP_PKEY* k = P256KeyFromFixedDer(block.der, kind == Kind::kPrivate)) {
    return Key(k);
  }
  const char* structure = kind == Kind::kPublic ? "SubjectPublicKeyInfo"
                          : block.label == "PRIVATE KEY" ? "PrivateKeyInfo"
                                                         : "type-specific";
  EVP_PKEY* pkey = nullptr;
  OSSL_DECODER_CTX* ctx = OSSL_DECODER_CTX_new_for_pkey(
      &pkey, "DER", structure, "EC",
      kind == Kind::kPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, nullptr,
      nullptr);
  const auto* p = reinterpret_cast<const unsigned char*>(block.der.data());
  std::size_t left = block.der.size();
  if (ctx == nullptr || OSSL_DECODER_from_data(ctx, &p, &left) != 1) {
    pkey = nullptr;
  }
  OSSL_DECODER_CTX_free(ctx);
  return Key(pkey);
}

// One PEM block of the wanted kind and nothing else but trailing white space,
// then the key inside it. Only fixed texts are reported: OpenSSL's own errors
// can quote the input.
Parsed parseKey(const std::string& text, Kind kind) {
  const char* what =
      kind == Kind::kPrivate ? "a PEM private key" : "a PEM public key";
  Parsed out;
  auto fail = [&](std::string reason) {
    out.key.reset();
    out.problem = std::move(reason);
  };
  const PemBlock block = readPem(text);
  const std::string& label = block.label;
  // Any algorithm's label passes here, so that an RSA key is told it is
  // not on P-256 rather than that it is no key at all.
  const std::string_view suffix =
      kind == Kind::kPrivate ? "PRIVATE KEY" : "PUBLIC KEY";
  const bool rightLabel = label.ends_with(suffix);
  if (!rightLabel) {
    fail(std::string("must be ") + what + " and nothing else");
  } else if (block.encrypted || label == "ENCRYPTED PRIVATE KEY") {
    fail("is encrypted; give the key without a passphrase");
  } else {
    out.key = decodeEC(block, kind);
    Bio bio = memoryBio(text);
    if (!out.key && bio) {
      out.key.reset(
          kind == Kind::kPrivate
              ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase,
                                        nullptr)
              : PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassphrase, nullptr));
    }
    char group[64] = "";
    if (!out.key) {
      fail(std::string("is not ") + what + " that can be read");
    } else if (!EVP_PKEY_is_a(out.key.get(), "EC") ||
               EVP_PKEY_get_group_name(out.key.get(), group, sizeof group,
                                       nullptr) != 1 ||
               std::string_view(group) != "prime256v1") {
      fail("must be an EC key on P-256 (prime256v1)");
    }
  }
  ERR_clear_error();
  return out;
}

}  // namespace

Problems CheckSettings(const Settings& s, SettingNames needed) {
  Problems problems;
  auto report = [&](const char* name, const Reason& reason) {
    if (reason) problems.push_back(std::string(name) + ": " + *reason);
  };
  // The private key of the pair, kept for the public half that follows it.
  Parsed priv;
  const char* privName = "";
  for (const SettingRow& setting : kSettings) {
    if (!IsNeeded(setting, needed)) continue;
    const std::string& value = s.*setting.field;
    switch (setting.form) {
      case SettingForm::kText:
        break;
      case SettingForm::kURL:
        report(setting.name, urlForm(value));
        break;
      case SettingForm::kDomain:
        report(setting.name, domainForm(value));
        break;
      case SettingForm::kPrivateKey:
        priv = parseKey(value, Kind::kPrivate);
        privName = setting.name;
        report(setting.name, priv.problem);
        break;
      case SettingForm::kPublicKey:
        report(setting.name, parseKey(value, Kind::kPublic).problem);
        break;
      case SettingForm::kPublicHalf: {
        const Parsed pub = parseKey(value, Kind::kPublic);
        report(setting.name, pub.problem);
        if (priv.key && pub.key &&
            EVP_PKEY_eq(priv.key.get(), pub.key.get()) != 1) {
          report(setting.name,
                 std::string("is not the public half of ") + privName);
        }
        break;
      }
    }
  }
  ERR_clear_error();
  return problems;
}

}  // namespace ravlo::provision
