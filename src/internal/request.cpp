#include "internal/request.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "internal/transport/url.hpp"

namespace ravlo::internal {

std::string Target(std::string_view url) {
  std::string_view rest = url;
  if (const std::size_t path = PathStart(url); path != std::string_view::npos) {
    rest.remove_prefix(path);
  }
  rest = rest.substr(0, rest.find('#'));
  if (rest.empty() || rest.front() != '/') return "/" + std::string(rest);
  return std::string(rest);
}

HttpRequest NewRequest(const Endpoint& e, std::string_view method,
                       std::string_view path, std::optional<std::string> body,
                       bool discardBody) {
  HttpRequest r;
  r.method = std::string(method);
  // Plain concatenation: a base URL that ends in "/" gives "//admin", as the
  // server's operators would see it in their own logs. Only the origin is
  // the client's own; any path of the base URL leads the target.
  const std::size_t origin = std::min(PathStart(e.url), e.url.size());
  r.origin = e.url.substr(0, origin);
  r.target.reserve(e.url.size() - origin + path.size());
  r.target.append(e.url, origin).append(path);
  // Sorted by name: the order in which they go on the wire.
  r.headers.reserve(body ? 3 : 2);
  r.headers.emplace_back("Accept", "application/json");
  r.headers.emplace_back("Authorization", e.authorization);
  if (body) r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  r.discardBody = discardBody;
  r.redirects = r.method == "GET" ? e.reads : e.writes;
  r.timeout = e.timeout;
  if (e.trace) {
    r.trace = [&trace = e.trace](const ExchangeTrace& x) {
      trace(RequestTrace{x.method, Target(x.url), x.status, x.protocol,
                         x.reusedConnection, x.elapsed});
    };
  }
  return r;
}

Result<HttpResponse> Answered(Result<HttpResponse> resp) {
  if (!resp && resp.error().kind() != ErrorKind::kInvalid) {
    return Fail(resp.error().text(), ErrorKind::kTransport);
  }
  return resp;
}

Result<HttpResponse> Do(const Endpoint& e, std::string_view method,
                        std::string_view path, std::optional<std::string> body,
                        bool discardBody) {
  return Answered(
      e.client.Send(NewRequest(e, method, path, std::move(body), discardBody)));
}

void PrintLine(const std::function<void(std::string_view)>& print,
               std::string_view text) {
  print(std::string(text) + "\n");
}

}  // namespace ravlo::internal
