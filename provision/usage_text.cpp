#include "provision/usage_text.hpp"

#include <string>

namespace ravlo::provision {
namespace {

constexpr const char* kExitAtLookup =
    R"(Exit status: 0 at the end of a run, 1 when the user lookup fails or
standard output cannot be written (the run ends there, with a line on
standard error), 2 for missing or malformed settings.
)";
constexpr const char* kExitGoingOn =
    R"(Exit status: 0 at the end of a run, 1 when standard output cannot be
written (the run ends there, with a line on standard error), 2 for missing
or malformed settings.
)";

}  // namespace

std::string UsageText(const char* program, const Variant& v) {
  std::string text = std::string("usage: ") + program + R"(

Provisions a Ravlo server for one organisation: finds the user by e-mail
address, makes sure the organisation's single-sign-on service is registered
(asking before it creates it) and enrols the user in the student group.
Takes no arguments; reads at most one line from standard input: the answer
Y creates the sign-on service.
)";
  if (!v.variation.empty()) {
    text += "\n";
    text += v.variation;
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
  naming a file of at most 64 KiB whose bytes are used exactly as they
  are. Each key is one PEM block; white space may follow it.

Trust: the system's certificate store; SSL_CERT_FILE and SSL_CERT_DIR
replace it. Proxies: HTTPS_PROXY (or https_proxy) and NO_PROXY (or no_proxy).

)" + (v.continueAfterFailedLookup ? kExitGoingOn : kExitAtLookup);
}

}  // namespace ravlo::provision
