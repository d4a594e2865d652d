// The administration interface as a Ravlo server answers it: Basic
// authentication with the user name "Token", then users, groups and
// authentication systems from the store.
//
//   GET  /admin/users?term=T                      {"users": [summaries]}
//   GET  /admin/users?per-page=N&page=P           {"users": [records]}, N <= 1000
//   GET  /admin/users/ID                          the record, or 404
//   POST /admin/users/                            create; 409/422 with a text body
//   GET  /admin/groups/                           {"groups": [...]}
//   PUT  /admin/groups/GID/users/UID              idempotent; 404 for unknown ids
//   GET  /admin/system/authentication-systems/    {"authentication-systems": [...]}
//   GET  /admin/system/authentication-systems/ID  the record, or 404
//   POST /admin/system/authentication-systems/    create; 409 on a taken id or name
//
// Answers of 1 KiB or more go out gzip-encoded when the client offers gzip.
#pragma once

#include <string>

#include "http.hpp"
#include "store.hpp"

namespace sandbox {

inline constexpr std::size_t kDefaultPageSize = 100;
inline constexpr std::size_t kMaxPageSize = 1000;
inline constexpr std::size_t kCompressFrom = 1024;

class Routes {
 public:
  Routes(Store& store, const std::string& token);

  [[nodiscard]] Response Handle(const Request& request);

 private:
  [[nodiscard]] Response Route(const Request& request);
  [[nodiscard]] bool Authorized(const Request& request) const;

  Store& store_;
  std::string expected_credentials_;  // base64 of "Token:" + token
};

}  // namespace sandbox
