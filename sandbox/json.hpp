// JSON in the sandbox: records keep their keys in the order written.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "http.hpp"

namespace sandbox {

using Json = nlohmann::ordered_json;

// Compact text; invalid UTF-8 in a seed becomes U+FFFD instead of failing.
[[nodiscard]] std::string Dump(const Json& value);

// An answer with a JSON body.
[[nodiscard]] Response JsonResponse(int status, const Json& body);

}  // namespace sandbox
