#include "store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "http.hpp"

namespace sandbox {
namespace {

// A record kind: its keys in the order the server writes them, each with
// the value a new record gets when the key is not given.
struct Key {
  const char* name;
  enum Default { kNull, kZero, kTrue, kFalse, kNow } fallback;
};

constexpr Key kUserKeys[] = {
    {"img32_url", Key::kNull},
    {"org_id", Key::kNull},
    {"id", Key::kNull},
    {"login", Key::kNull},
    {"firstname", Key::kNull},
    {"lastname", Key::kNull},
    {"phone", Key::kNull},
    {"unique_id", Key::kNull},
    {"email", Key::kNull},
    {"badge_id", Key::kNull},
    {"address", Key::kNull},
    {"city", Key::kNull},
    {"zip", Key::kNull},
    {"country", Key::kNull},
    {"language_id", Key::kNull},
    {"extended_info", Key::kNull},
    {"settings", Key::kNull},
    {"delegator_user_id", Key::kNull},
    {"contracts_count", Key::kZero},
    {"account_enabled", Key::kTrue},
    {"img_digest", Key::kNull},
    {"secondary_email", Key::kNull},
    {"is_admin", Key::kFalse},
    {"updated_at", Key::kNow},
    {"url", Key::kNull},
    {"password_sign_in_enabled", Key::kTrue},
    {"img256_url", Key::kNull},
    {"inventory_pool_roles_count", Key::kZero},
    {"created_at", Key::kNow},
};

// What the search list shows of a user.
constexpr const char* kUserSummaryKeys[] = {
    "id", "login", "email", "firstname", "lastname", "org_id",
};

constexpr Key kSystemKeys[] = {
    {"description", Key::kNull},
    {"external_sign_in_url", Key::kNull},
    {"internal_private_key", Key::kNull},
    {"send_org_id", Key::kFalse},
    {"groups_count", Key::kZero},
    {"shortcut_sign_in_enabled", Key::kFalse},
    {"users_count", Key::kZero},
    {"send_email", Key::kFalse},
    {"external_public_key", Key::kNull},
    {"name", Key::kNull},
    {"send_login", Key::kFalse},
    {"type", Key::kNull},
    {"sign_up_email_match", Key::kNull},
    {"internal_public_key", Key::kNull},
    {"updated_at", Key::kNow},
    {"priority", Key::kZero},
    {"id", Key::kNull},
    {"external_sign_out_url", Key::kNull},
    {"enabled", Key::kFalse},
    {"created_at", Key::kNow},
};

template <std::size_t N>
Json Complete(const Key (&keys)[N], const Json& given) {
  Json out = Json::object();
  std::string now = NowRfc3339();
  for (const Key& k : keys) {
    if (given.contains(k.name)) {
      out[k.name] = given[k.name];
      continue;
    }
    switch (k.fallback) {
      case Key::kNull:
        out[k.name] = nullptr;
        break;
      case Key::kZero:
        out[k.name] = 0;
        break;
      case Key::kTrue:
        out[k.name] = true;
        break;
      case Key::kFalse:
        out[k.name] = false;
        break;
      case Key::kNow:
        out[k.name] = now;
        break;
    }
  }
  return out;
}

std::string NewId() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mu);
  std::uint64_t a = rng(), b = rng();
  char s[40];
  std::snprintf(s, sizeof s, "%08x-%04x-4%03x-%04x-%012llx",
                static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff),
                static_cast<unsigned>(a & 0xfff),
                static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return s;
}

std::string Text(const Json& record, const char* key) {
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

// What the user search looks in, in lower case: e-mail, login and
// "first last".
std::vector<std::string> SearchTexts(const Json& u) {
  return {AsciiLower(Text(u, "email")), AsciiLower(Text(u, "login")),
          AsciiLower(Text(u, "firstname") + " " + Text(u, "lastname"))};
}

bool HasText(const Json& record, const char* key) {
  return !Text(record, key).empty();
}

Json Slice(const std::vector<Json>& all, Page page) {
  Json out = Json::array();
  if (page.number == 0 || page.size == 0) return out;
  std::size_t first = (page.number - 1) * page.size;
  for (std::size_t i = first; i < all.size() && i < first + page.size; ++i) {
    out.push_back(all[i]);
  }
  return out;
}

StoreError NotFound(std::string what) {
  return {StoreError::kNotFound, std::move(what)};
}

StoreError Invalid(std::string what) {
  return {StoreError::kInvalid, std::move(what)};
}

StoreError Conflict(std::string what) {
  return {StoreError::kConflict, std::move(what)};
}

}  // namespace

void Table::Add(Json row) {
  if (row["id"].is_string())
    index.emplace(row["id"].get<std::string>(), rows.size());
  rows.push_back(std::move(row));
}

const Json* Table::Find(const std::string& id) const {
  auto it = index.find(id);
  return it == index.end() ? nullptr : &rows[it->second];
}

std::string NowRfc3339() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    now.time_since_epoch())
                    .count() %
                1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char s[48];
  std::snprintf(s, sizeof s, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
  return s;
}

void Store::LoadDemo() {
  const Json users = Json::parse(R"([
    {"id": "0b6f4c1e-5d2a-4f0e-9a51-3c7d2e8f1a01", "login": "aadmin",
     "email": "admin@brenlo.example", "firstname": "Ada", "lastname": "Admin",
     "org_id": "brenlo", "is_admin": true, "password_sign_in_enabled": true,
     "language_id": "en-GB", "city": "Brenlo",
     "created_at": "2023-08-14T07:12:03.5Z",
     "updated_at": "2024-02-02T10:00:00+01:00"},
    {"id": "5a3e9c27-8b14-4d6f-b2a0-7e1c9d4f6b12", "login": "sstudent",
     "email": "student@brenlo.example", "firstname": "Sam",
     "lastname": "Student", "org_id": "brenlo", "unique_id": "S-20240117",
     "badge_id": "B-4711", "phone": "+45 12 34 56 78",
     "address": "Campusvej 1", "city": "Brenlo", "zip": "5230",
     "country": "DK", "language_id": "da-DK",
     "extended_info": "{\"year\":2}",
     "img32_url": "https://img.brenlo.example/5a3e9c27/32.png",
     "img256_url": "https://img.brenlo.example/5a3e9c27/256.png",
     "img_digest": "9f2c6a1d", "secondary_email": null,
     "url": "/admin/users/5a3e9c27-8b14-4d6f-b2a0-7e1c9d4f6b12",
     "contracts_count": 2, "inventory_pool_roles_count": 1,
     "password_sign_in_enabled": false,
     "created_at": "2024-01-17T09:30:00.123456Z",
     "updated_at": "2025-01-15T14:02:11.25+01:00"},
    {"id": "8c2d7e41-3f5a-4b9c-8d1e-2a6f4c8e0b23", "login": "tteacher",
     "email": "teacher@brenlo.example", "firstname": "Terry",
     "lastname": "Teacher", "org_id": "brenlo",
     "created_at": "2023-09-01T08:00:00Z",
     "updated_at": "2023-09-01T08:00:00Z"},
    {"id": "e4a19b6d-7c3f-4e2a-9b8d-1f5c7a3e9d34", "login": "vvisitor",
     "email": "visitor@elsewhere.example", "firstname": "Vic",
     "lastname": "Visitor", "account_enabled": false,
     "created_at": "2024-05-05T12:00:00Z",
     "updated_at": "2024-05-06T12:00:00Z"}
  ])");
  const Json groups = Json::parse(R"([
    {"name": "Staff", "org_id": "brenlo",
     "id": "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c01"},
    {"name": "Brenlo students", "org_id": "brenlo",
     "id": "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c02"},
    {"name": "Guests", "org_id": null,
     "id": "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c03"}
  ])");
  Json seed = {{"users", users}, {"groups", groups}};
  seed["memberships"] = Json::parse(R"([
    {"group_id": "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c01",
     "user_id": "0b6f4c1e-5d2a-4f0e-9a51-3c7d2e8f1a01"},
    {"group_id": "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c01",
     "user_id": "8c2d7e41-3f5a-4b9c-8d1e-2a6f4c8e0b23"},
    {"group_id": "c1f0a2b4-6d8e-4a1c-9e3f-5b7d9f1a3c03",
     "user_id": "e4a19b6d-7c3f-4e2a-9b8d-1f5c7a3e9d34"}
  ])");
  (void)LoadSeed(seed);
}

Result<void> Store::LoadSeed(const Json& seed) {
  if (!seed.is_object()) {
    return std::unexpected(Invalid("the seed is not a JSON object"));
  }
  for (const char* part :
       {"users", "groups", "authentication-systems", "memberships"}) {
    const Json list = seed.value(part, Json::array());
    if (!list.is_array() ||
        !std::all_of(list.begin(), list.end(),
                     [](const Json& r) { return r.is_object(); })) {
      return std::unexpected(Invalid(std::string("seed: \"") + part +
                                     "\" is not a list of objects"));
    }
  }
  std::lock_guard lock(mu_);
  // Seed records are taken as given (odd values included), so a test can
  // make the server send what it needs; only an absent id is made up.
  for (Json u : seed.value("users", Json::array())) {
    if (!u.contains("id")) u["id"] = NewId();
    AddUserLocked(Complete(kUserKeys, u));
  }
  for (const Json& given : seed.value("groups", Json::array())) {
    Json g = {{"name", given.value("name", Json())},
              {"org_id", given.value("org_id", Json())},
              {"id", given.contains("id") ? given["id"] : Json(NewId())}};
    groups_.Add(std::move(g));
  }
  for (Json a : seed.value("authentication-systems", Json::array())) {
    if (!a.contains("id")) a["id"] = NewId();
    systems_.Add(Complete(kSystemKeys, a));
  }
  for (const Json& m : seed.value("memberships", Json::array())) {
    members_.emplace(Text(m, "group_id"), Text(m, "user_id"));
  }
  return {};
}

void Store::AddGeneratedUsers(std::size_t count) {
  std::lock_guard lock(mu_);
  for (std::size_t i = 1; i <= count; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "%05zu", i);
    Json u = {{"id", std::string("gen-") + n},
              {"login", std::string("user") + n},
              {"email", std::string("user") + n + "@generated.example"},
              {"firstname", "Generated"},
              {"lastname", std::string("User ") + n},
              {"org_id", "generated"},
              {"created_at", "2024-06-01T00:00:00Z"},
              {"updated_at", "2024-06-01T00:00:00Z"}};
    AddUserLocked(Complete(kUserKeys, u));
  }
}

bool Store::HasEmailLocked(const std::string& email) const {
  return emails_.contains(AsciiLower(email));
}

bool Store::HasSystemNamedLocked(const std::string& name) const {
  return std::any_of(systems_.rows.begin(), systems_.rows.end(),
                     [&](const Json& a) { return Text(a, "name") == name; });
}

void Store::AddUserLocked(Json user) {
  const std::vector<std::string> texts = SearchTexts(user);
  if (HasText(user, "email")) emails_.insert(texts.front());
  user_search_.Add(users_.rows.size(), {texts.begin(), texts.end()});
  users_.Add(std::move(user));
}

Json Store::SearchUsers(const std::string& term, Page page) const {
  std::string needle = AsciiLower(term);
  std::shared_lock lock(mu_);
  std::vector<Json> found;
  auto consider = [&](std::size_t row) {
    const Json& u = users_.rows[row];
    bool hit = false;
    for (const std::string& text : SearchTexts(u)) {
      hit = hit || text.find(needle) != std::string::npos;
    }
    if (!hit) return;
    Json summary = Json::object();
    for (const char* k : kUserSummaryKeys) summary[k] = u[k];
    found.push_back(std::move(summary));
  };
  if (auto candidates = user_search_.Candidates(needle)) {
    for (std::uint32_t row : *candidates) consider(row);
  } else {
    for (std::size_t row = 0; row < users_.rows.size(); ++row) consider(row);
  }
  return Slice(found, page);
}

Json Store::ListUsers(Page page) const {
  std::shared_lock lock(mu_);
  return Slice(users_.rows, page);
}

Result<Json> Store::GetUser(const std::string& id) const {
  std::shared_lock lock(mu_);
  const Json* user = users_.Find(id);
  if (user == nullptr) return std::unexpected(NotFound("User not found"));
  return *user;
}

Result<Json> Store::CreateUser(const Json& body) {
  if (!body.is_object()) {
    return std::unexpected(
        Invalid("Unprocessable Entity: the body is not a user"));
  }
  if (!HasText(body, "email") && !HasText(body, "login")) {
    return std::unexpected(
        Invalid("Unprocessable Entity: a user needs an email or a login"));
  }
  std::lock_guard lock(mu_);
  if (HasText(body, "email") && HasEmailLocked(Text(body, "email"))) {
    return std::unexpected(Conflict("Conflict: a user with this email exists"));
  }
  Json given = body;
  if (!HasText(given, "id")) given["id"] = NewId();
  if (users_.Find(Text(given, "id")) != nullptr) {
    return std::unexpected(Conflict("Conflict: a user with this id exists"));
  }
  // The server keeps its own clock for the record's times.
  given.erase("created_at");
  given.erase("updated_at");
  AddUserLocked(Complete(kUserKeys, given));
  return users_.rows.back();
}

Json Store::ListGroups() const {
  std::shared_lock lock(mu_);
  Json out = Json::array();
  for (Json g : groups_.rows) {
    std::string id = Text(g, "id");
    std::size_t n = 0;
    for (auto it = members_.lower_bound({id, ""});
         it != members_.end() && it->first == id; ++it) {
      ++n;
    }
    g["count_users"] = n;
    out.push_back(std::move(g));
  }
  return out;
}

Result<Json> Store::AddMember(const std::string& group_id,
                              const std::string& user_id) {
  std::lock_guard lock(mu_);
  if (groups_.Find(group_id) == nullptr) {
    return std::unexpected(NotFound("Group not found"));
  }
  if (users_.Find(user_id) == nullptr) {
    return std::unexpected(NotFound("User not found"));
  }
  members_.emplace(group_id, user_id);
  return Json{{"group_id", group_id}, {"user_id", user_id}};
}

Json Store::ListAuthenticationSystems() const {
  std::shared_lock lock(mu_);
  return Json(systems_.rows);
}

Result<Json> Store::GetAuthenticationSystem(const std::string& id) const {
  std::shared_lock lock(mu_);
  const Json* system = systems_.Find(id);
  if (system == nullptr) {
    return std::unexpected(NotFound("Authentication system not found"));
  }
  return *system;
}

Result<Json> Store::CreateAuthenticationSystem(const Json& body) {
  if (!body.is_object()) {
    return std::unexpected(Invalid("the body is not an authentication system"));
  }
  if (!HasText(body, "name")) {
    return std::unexpected(Invalid("an authentication system needs a name"));
  }
  std::lock_guard lock(mu_);
  // A real server keeps names unique, and a client that finds systems by
  // name relies on it.
  if (HasSystemNamedLocked(Text(body, "name"))) {
    return std::unexpected(
        Conflict("an authentication system with this name exists"));
  }
  Json given = body;
  if (!HasText(given, "id")) given["id"] = NewId();
  if (systems_.Find(Text(given, "id")) != nullptr) {
    return std::unexpected(
        Conflict("an authentication system with this id exists"));
  }
  given.erase("created_at");
  given.erase("updated_at");
  systems_.Add(Complete(kSystemKeys, given));
  return systems_.rows.back();
}

}  // namespace sandbox
