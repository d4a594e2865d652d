// The record codec on a full user page: decoding the answer to a list
// request of 1000 users (~940 KB) and encoding 1000 records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ravlo/user.hpp"

namespace {

// One page as a server would send it: every known field, plus keys the
// record does not have.
std::string UserPage(int count) {
  std::string page = "{\"users\":[";
  for (int i = 0; i < count; ++i) {
    char user[2048];
    const int n = std::snprintf(
        user, sizeof user,
        R"({"id":"%08x-4b1c-4d2e-9f3a-%012d","org_id":"ORG-%05d",)"
        R"("login":"user%d","firstname":"Firstname%d","lastname":"Lastname-%d",)"
        R"("email":"firstname%d.lastname%d@school.example",)"
        R"("secondary_email":%s,"phone":"+41 44 %03d %02d %02d",)"
        R"("unique_id":"uid-%d@school.example","badge_id":"B%07d",)"
        R"("address":"Hauptweg %d","city":"Z\u00fcrich","zip":"80%02d",)"
        R"("country":"CH","language_id":"de-CH",)"
        R"("extended_info":"{\"class\":\"%dA\",\"year\":2024}",)"
        R"("settings":"{}","delegator_user_id":%s,)"
        R"("img_digest":"%08x%08x%08x%08x%08x%08x%08x%08x",)"
        R"("img32_url":"https://cdn.school.example/users/%d/img32.jpg",)"
        R"("img256_url":"https://cdn.school.example/users/%d/img256.jpg",)"
        R"("url":"https://school.example/users/%d",)"
        R"("contracts_count":%d,"inventory_pool_roles_count":%d,)"
        R"("account_enabled":%s,"is_admin":false,)"
        R"("password_sign_in_enabled":true,)"
        R"("created_at":"2023-08-1%dT12:%02d:%02d.%06dZ",)"
        R"("updated_at":"2024-02-2%dT17:%02d:%02d.%06d+01:00"})",
        i * 2654435761u, i, i % 97, i, i, i, i, i,
        i % 3 ? "null" : "\"alt@example.net\"", i % 1000, i % 100, i % 89, i, i,
        i % 200, i % 100, 1 + i % 9, i % 5 ? "null" : "\"d-1\"", i * 7u,
        i * 11u, i * 13u, i * 17u, i * 19u, i * 23u, i * 29u, i * 31u, i, i, i,
        i % 4, i % 3, i % 2 ? "true" : "false", i % 10, i % 60, i % 58,
        i * 41 % 1000000, i % 10, i % 60, i % 57, i * 43 % 1000000);
    if (i > 0) page += ',';
    page.append(user, static_cast<std::size_t>(n));
  }
  page += "]}";
  return page;
}

const std::string& Page() {
  static const std::string page = UserPage(1000);
  return page;
}

void BM_DecodeUserPage(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    ravlo::Users users;
    auto r = ravlo::DecodeJSON(page, users);
    if (!r || users.Users.size() != 1000) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(users);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_DecodeUserPage)->Unit(benchmark::kMillisecond);

void BM_Encode1000Users(benchmark::State& state) {
  ravlo::Users users;
  if (!ravlo::DecodeJSON(Page(), users)) {
    state.SkipWithError("decode failed");
    return;
  }
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const ravlo::User& u : users.Users) {
      auto text = ravlo::EncodeJSON(u);
      bytes += static_cast<std::int64_t>(text->size());
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Encode1000Users)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
