// The request trace of -v, and how a command reads the status of an answer:
// the library's list operations decode whatever the status, and a command
// that decides from a list (is the system absent? which group?) must know
// that the list was a real one.
#pragma once

#include <string>
#include <string_view>

#include "ravlo/ravlo.hpp"

namespace ravlo::cli {

// "GET /admin/groups/ 200 HTTP/1.1 new 3.1 ms"; no headers, no body, so
// never the token.
[[nodiscard]] std::string TraceLine(const RequestTrace& t);

// Whether `status`, an answer's, is a refusal: one that came but was not
// 200, so that the list decoded from it means nothing.
[[nodiscard]] bool Refused(int status);
// "WHAT was answered with status N".
[[nodiscard]] std::string RefusalText(std::string_view what, int status);
// The text of `e`, naming the status of the answer it came from when that
// was not 200: a refusal's body (empty, an error page) seldom decodes, and
// the decoder's complaint alone would hide what the server said.
[[nodiscard]] std::string ErrorText(const Error& e);

}  // namespace ravlo::cli
