// The sandbox's records, kept in memory for the life of the process: users,
// groups, memberships and authentication systems, in the order they were
// added. Records are JSON objects with every key of their kind, as a real
// server would send them.
#pragma once

#include <cstddef>
#include <expected>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json.hpp"
#include "search_index.hpp"

namespace sandbox {

struct StoreError {
  enum Kind { kNotFound, kConflict, kInvalid } kind;
  std::string message;
};

template <typename T>
using Result = std::expected<T, StoreError>;

// One page of a list: 1-based page number and its size.
struct Page {
  std::size_t number = 1;
  std::size_t size = 100;
};

// Records of one kind in the order added, found by their text "id".
struct Table {
  std::vector<Json> rows;
  std::unordered_map<std::string, std::size_t> index;

  void Add(Json row);
  [[nodiscard]] const Json* Find(const std::string& id) const;
};

class Store {
 public:
  // A few users of the Brenlo organisation, the groups Staff,
  // Brenlo students and Guests, and no authentication system.
  void LoadDemo();
  // {"users":[..], "groups":[..], "authentication-systems":[..],
  //  "memberships":[{"group_id":..,"user_id":..}]}, each part optional.
  [[nodiscard]] Result<void> LoadSeed(const Json& seed);
  // Adds `count` users user00001@generated.example ... with ids gen-00001 ...
  void AddGeneratedUsers(std::size_t count);

  // Users whose e-mail, login or name holds `term`, ignoring letter case,
  // as summaries.
  [[nodiscard]] Json SearchUsers(const std::string& term, Page page) const;
  // Full records of one page.
  [[nodiscard]] Json ListUsers(Page page) const;
  [[nodiscard]] Result<Json> GetUser(const std::string& id) const;
  [[nodiscard]] Result<Json> CreateUser(const Json& body);

  // Groups with their current member counts.
  [[nodiscard]] Json ListGroups() const;
  // Idempotent: adding a member twice leaves one membership.
  [[nodiscard]] Result<Json> AddMember(const std::string& group_id,
                                       const std::string& user_id);

  [[nodiscard]] Json ListAuthenticationSystems() const;
  [[nodiscard]] Result<Json> GetAuthenticationSystem(
      const std::string& id) const;
  [[nodiscard]] Result<Json> CreateAuthenticationSystem(const Json& body);

 private:
  // The caller holds mu_.
  [[nodiscard]] bool HasEmailLocked(const std::string& email) const;
  [[nodiscard]] bool HasSystemNamedLocked(const std::string& name) const;
  void AddUserLocked(Json user);

  // Reads (searches, lookups) share it; a large enrolment is mostly reads.
  mutable std::shared_mutex mu_;
  Table users_;
  SearchIndex user_search_;  // over users_.rows
  // The users' e-mails in lower case, so that a create checks for a taken
  // one without reading every user.
  std::unordered_set<std::string> emails_;
  Table groups_;
  std::set<std::pair<std::string, std::string>> members_;  // (group, user)
  Table systems_;
};

// The current instant as RFC 3339 in UTC with microseconds.
[[nodiscard]] std::string NowRfc3339();

}  // namespace sandbox
