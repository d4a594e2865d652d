#include "internal/request.hpp"

#include <string>
#include <utility>

#include "internal/text/base64.hpp"

namespace ravlo::internal {

Result<HttpResponse> Do(const Endpoint& e, std::string_view method,
                        std::string_view path, std::optional<std::string> body,
                        bool discardBody) {
  HttpRequest r;
  r.method = std::string(method);
  // Plain concatenation: a base URL that ends in "/" gives "//admin", as the
  // server's operators would see it in their own logs.
  r.url = e.url + std::string(path);
  // Sorted by name: the order in which they go on the wire.
  r.headers.emplace_back("Accept", "application/json");
  r.headers.emplace_back("Authorization",
                         "Basic " + Base64("Token:" + e.token));
  if (body) r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  r.discardBody = discardBody;
  return e.client.Send(r);
}

void PrintLine(const std::function<void(std::string_view)>& print,
               std::string_view text) {
  print(std::string(text) + "\n");
}

}  // namespace ravlo::internal
