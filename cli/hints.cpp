/*
 * Recognises a failure by the wording of its text and adds advice on the setting to look at.
 * ErrWithHint writes the failure, then asks HintFor about that same line, so the phrases searched
 * for here must stay in step with the ones that failures are worded with.
 */
#include "cli/hints.hpp"

namespace ravlo::cli {
namespace {

// Matches anywhere in the text, so a "ravlo: " prefix or words after the status do no harm.
bool answered(std::string_view failure, int status) {
  return failure.find("answered with status " + std::to_string(status)) !=
         std::string_view::npos;
}

}  // namespace

// The first match wins, so at most one hint is given.
std::string HintFor(std::string_view failure) {
  if (answered(failure, 401)) {
    return "ravlo: hint: the server did not take the token; check "
           "RAVLO_TOKEN, RAVLO_TOKEN_FILE or the chosen profile's token_file, "
           "and that it is for this server";
  }
  if (answered(failure, 403)) {
    return "ravlo: hint: the server took the token but refused the request; "
           "the token may lack the rights, or be for another server than "
           "RAVLO_URL or the chosen profile names";
  }
  if (failure.find("TLS certificate verification failed") !=
      std::string_view::npos) {
    return "ravlo: hint: the server's certificate is not trusted here; name "
           "the CA that signed it in SSL_CERT_FILE (or SSL_CERT_DIR), or in "
           "the chosen profile's trust_file";
  }
  return {};
}

void ErrWithHint(Output& out, const std::string& line) {
  out.Err(line);
  if (auto hint = HintFor(line); !hint.empty()) out.Err(hint);
}

}  // namespace ravlo::cli
