/*
 * Assembles the --help text from fixed prose, the variant's own paragraph and one entry for each
 * row of kSettings. UsageText joins the pieces in reading order, calls settingLines for the
 * aligned list and lets the variant choose between the two exit status texts. The pieces carry
 * their own line breaks, so a change at the edge of one raw string shifts the blank lines around
 * it.
 */
#include "provision/usage_text.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "provision/settings.hpp"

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

// A setting's name, then its description, in a column two spaces past the
// longest name of its kind (the keys have one, the rest another).
std::string settingLines() {
  std::size_t widest[2] = {0, 0};
  for (const SettingRow& setting : kSettings) {
    // The bool from IsKey serves as the index: 1 for keys, 0 for the rest.
    std::size_t& w = widest[IsKey(setting.form)];
    w = std::max(w, std::strlen(setting.name));
  }
  std::string text;
  for (const SettingRow& setting : kSettings) {
    // Two spaces of indent, the widest name, two of gap: with a longest name of 10 characters the
    // descriptions start after 14.
    const std::size_t column = 2 + widest[IsKey(setting.form)] + 2;
    std::string line = std::string("  ") + setting.name;
    for (std::string_view help = setting.help;;) {
      // Pads after the name on the first line; on later lines, cleared below, it makes the whole
      // indent.
      line.resize(column, ' ');
      const std::size_t end = help.find('\n');
      line += help.substr(0, end);
      text += line + "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      line.clear();
    }
  }
  return text;
}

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
)" + settingLines() +
         R"(  Each key may instead be given as the same name with _FILE appended,
  naming a file of at most 64 KiB whose bytes are used exactly as they
  are. Each key is one PEM block; white space may follow it.

Trust: the system's certificate store; SSL_CERT_FILE and SSL_CERT_DIR
replace it. Proxies: HTTPS_PROXY (or https_proxy) and NO_PROXY (or no_proxy).

)" + (v.continueAfterFailedLookup ? kExitGoingOn : kExitAtLookup);
}

}  // namespace ravlo::provision
