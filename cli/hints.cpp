#include "cli/hints.hpp"

#include "cli/trace.hpp"

namespace ravlo::cli {
namespace {

// A status can reach us only as text (a group lookup's failure), so the
// wording that trace.hpp gives a refusal is looked for too.
bool answered(int status, std::string_view failure, int wanted) {
  return status == wanted ||
         failure.find("with status " + std::to_string(wanted)) !=
             std::string_view::npos;
}

}  // namespace

std::string HintFor(int status, std::string_view failure) {
  if (answered(status, failure, 401)) {
    return "ravlo: hint: the server did not take the token; check "
           "RAVLO_TOKEN, RAVLO_TOKEN_FILE or the chosen profile's token_file, "
           "and that it is for this server";
  }
  if (answered(status, failure, 403)) {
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
  if (auto hint = HintFor(LastAnswerStatus(), line); !hint.empty()) {
    out.Err(hint);
  }
}

}  // namespace ravlo::cli
