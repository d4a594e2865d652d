/*
 * Turns JSON values into compact text and wraps that text in responses marked as UTF-8 JSON.
 */
#include "json.hpp"

namespace sandbox {

std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Response JsonResponse(int status, const Json& body) {
  Response res;
  res.status = status;
  res.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  res.body = Dump(body);
  return res;
}

}  // namespace sandbox
