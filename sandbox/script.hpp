// Scripted answers for tests, consulted before the normal routes.
//
// A script file holds a list of rules (or {"rules": [...]}), tried in order;
// the first that matches and is not used up answers the request:
//   {"method": "GET",             any method when absent
//    "path": "/admin/groups/",    the target as sent, query included
//    "prefix": false,             true: the target only starts with "path"
//    "status": 200, "reason": "Made",
//    "headers": {"X-Name": "value"},   "{port}" is replaced by the port
//    "body": "text" | "json": <any JSON value>,
//    "gzip": false, "close": false,
//    "drop": false,               close before sending any byte
//    "truncate": false,           send the headers and half the body
//    "delay_ms": 0,
//    "location": "/next", "hops": 1,   redirects: "hops" answers in a row,
//                                       via /_hop/RULE/K, the last to
//                                       "location"
//    "times": 0}                  how often the rule applies (0: always)
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http.hpp"
#include "store.hpp"

namespace sandbox {

class Script {
 public:
  // Replaces the rules; an error text names the rule and what is wrong.
  [[nodiscard]] std::expected<void, std::string> Load(const Json& script);

  // The scripted answer to `request`, if any rule takes it. `port` is the
  // sandbox's own, for "{port}" in locations and headers.
  [[nodiscard]] std::optional<Response> Answer(const Request& request,
                                               int port);

 private:
  struct Rule {
    std::string method;
    std::string path;
    bool prefix = false;
    Response response;
    std::string location;
    std::size_t hops = 1;
    std::size_t times = 0;
    std::size_t used = 0;
  };
  [[nodiscard]] Response Render(const Rule& rule, std::size_t index,
                                std::size_t hop, int port) const;

  std::mutex mu_;
  std::vector<Rule> rules_;
};

}  // namespace sandbox
