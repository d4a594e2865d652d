// The record codec against the parser alone: decoding list pages of users,
// groups and authentication systems (1k, 10k and 100k records, keys in the
// server's order, which is not the declared one) beside simdjson's bare DOM
// parse of the same bytes, and encoding 1000 users.
//
// `ravlo-bench-codec --instructions [MOST]` instead runs each decode and each
// bare parse once, with callgrind collecting only inside them (see
// bench/codec-instructions.sh, which prints the instructions per record).
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/json/decode_owned.hpp"
#include "ravlo/authentication_system.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
// Still uses its argument, so the labels built for the dumps cause no unused-variable warning.
// Without the header, `--instructions` runs and checks each decode but collects nothing.
#define CALLGRIND_DUMP_STATS_AT(label) (void)(label)
#endif

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The text must stay below 512 characters: snprintf returns the length the whole text would have,
// and that length decides how much is read from `buf`.
std::string printed(const char* format, auto... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  return std::string(buf, static_cast<std::size_t>(n));
}

// Adds the quotes and escapes nothing, so it suits just the plain keys of the tables below.
std::string inQuotes(const std::string& s) { return '"' + s + '"'; }

// The server writes its keys sorted by name.
void appendObject(std::string& page, Members members) {
  // Pairs compare by key first, and a record has no key twice, so the values never decide the
  // order. The members came by value, so the caller's are not reordered.
  std::sort(members.begin(), members.end());
  page += '{';
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) page += ',';
    page += inQuotes(members[i].first);
    page += ':';
    // Goes in verbatim: each value is already JSON text, which is why the string values in the
    // tables carry their own quotes and escapes.
    page += members[i].second;
  }
  page += '}';
}

// Every known field, and keys that the record does not have.
Members userMembers(unsigned i) {
  // The unsigned product wraps at 2^32, and since the factor is odd, different `i` give different
  // first blocks: 1 gives 9e3779b1, 2 gives 3c6ef362. The remainders keep the other fields in
  // range, such as days 10 to 19 and seconds up to 57 in created_at. Nulls and escapes are mixed
  // in so that the decoder meets both.
  return {
      {"id", printed(R"("%08x-4b1c-4d2e-9f3a-%012u")", i * 2654435761u, i)},
      {"org_id", printed(R"("ORG-%05u")", i % 97)},
      {"login", printed(R"("user%u")", i)},
      {"firstname", printed(R"("Firstname%u")", i)},
      {"lastname", printed(R"("Lastname-%u")", i)},
      {"email", printed(R"("firstname%u.lastname%u@school.example")", i, i)},
      {"secondary_email", i % 3 ? "null" : R"("alt@example.net")"},
      {"phone",
       printed(R"("+41 44 %03u %02u %02u")", i % 1000, i % 100, i % 89)},
      {"unique_id", printed(R"("uid-%u@school.example")", i)},
      {"badge_id", printed(R"("B%07u")", i)},
      {"address", printed(R"("Hauptweg %u")", i % 200)},
      {"city", R"("Z\u00fcrich")"},
      {"zip", printed(R"("80%02u")", i % 100)},
      {"country", R"("CH")"},
      {"language_id", R"("de-CH")"},
      {"extended_info",
       printed(R"("{\"class\":\"%uA\",\"year\":2024}")", 1 + i % 9)},
      {"settings", R"("{}")"},
      {"delegator_user_id", i % 5 ? "null" : R"("d-1")"},
      {"img_digest",
       printed(R"("%08x%08x%08x%08x%08x%08x%08x%08x")", i * 7u, i * 11u,
               i * 13u, i * 17u, i * 19u, i * 23u, i * 29u, i * 31u)},
      {"img32_url",
       printed(R"("https://cdn.school.example/users/%u/img32.jpg")", i)},
      {"img256_url",
       printed(R"("https://cdn.school.example/users/%u/img256.jpg")", i)},
      {"url", printed(R"("https://school.example/users/%u")", i)},
      {"contracts_count", printed("%u", i % 4)},
      {"inventory_pool_roles_count", printed("%u", i % 3)},
      {"account_enabled", i % 2 ? "true" : "false"},
      {"is_admin", "false"},
      {"password_sign_in_enabled", "true"},
      {"created_at", printed(R"("2023-08-1%uT12:%02u:%02u.%06uZ")", i % 10,
                             i % 60, i % 58, i * 41 % 1000000)},
      {"updated_at", printed(R"("2024-02-2%uT17:%02u:%02u.%06u+01:00")", i % 10,
                             i % 60, i % 57, i * 43 % 1000000)},
      {"last_sign_in_at", R"("2024-03-01T08:00:00Z")"},
      {"searchable", printed(R"("user%u firstname%u lastname%u")", i, i, i)},
  };
}

// Names repeat after 200 records (40 classes against 25 years), while the ids stay distinct. Each
// fourth group, from 0 on, has a null org_id.
Members groupMembers(unsigned i) {
  return {
      {"name", printed(R"("Class %u of %u")", i % 40, 2000 + i % 25)},
      {"org_id", i % 4 ? printed(R"("ORG-%05u")", i % 97) : "null"},
      {"id", printed(R"("%08x-7a21-4c3e-8d1f-%012u")", i * 2654435761u, i)},
      {"count_users", printed("%u", i * 7 % 300)},
      {"description", R"("A group of students")"},
      {"created_at", R"("2023-08-10T12:00:00Z")"},
  };
}

// One JSON string in three pieces: the first opens the quote and the last closes it. In a raw
// literal `\n` stays two characters, so the decoder has to turn each one into a line break.
constexpr const char* kPem =
    R"("-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE)"
    R"(4b2Jq0VZ9sX1yH7Qm3cT8vN5kW2pL6fR0aD3eG9hU1iJ7oK4nM8bC5xY2zA6wE0\n)"
    R"(tP3sQ9rV1uH4gF7jL2mN6kB8cX0yZ5aW3eD1fG9hI2oJ==\n-----END PUBLIC KEY-----\n")";

// The doubled backslash in sign_up_email_match is a JSON escape as well: for record 3 the decoded
// pattern is `^.+@school3\.example$`. The key text appears twice in each record, which makes these
// records heavy in long, escaped strings.
Members systemMembers(unsigned i) {
  return {
      {"id", printed(R"("sys-%u")", i)},
      {"name", printed(R"("Sign-on service %u")", i)},
      {"description", printed(R"("Sign-on for school %u")", i)},
      {"type", R"("external")"},
      {"enabled", "true"},
      {"priority", printed("%u", i % 7)},
      {"send_email", "true"},
      {"send_org_id", i % 2 ? "true" : "false"},
      {"send_login", "false"},
      {"shortcut_sign_in_enabled", "false"},
      {"sign_up_email_match", printed(R"("^.+@school%u\\.example$")", i)},
      {"external_sign_in_url",
       printed(R"("https://sso%u.school.example:8282/sign-in")", i)},
      {"external_sign_out_url",
       printed(R"("https://sso%u.school.example:8282/sign-out")", i)},
      {"external_public_key", kPem},
      {"internal_public_key", kPem},
      {"users_count", printed("%u", i * 13 % 5000)},
      {"groups_count", printed("%u", i % 40)},
      {"created_at",
       printed(R"("2023-08-1%uT12:%02u:%02uZ")", i % 10, i % 60, i % 58)},
      {"updated_at", printed(R"("2024-02-2%uT17:%02u:%02u.%03u+01:00")", i % 10,
                             i % 60, i % 57, i % 1000)},
  };
}

// `envelope` is the key that holds the page's array, while `name` labels the benchmarks and the
// callgrind dumps.
struct Kind {
  const char* name;
  const char* envelope;
  // Must depend on the index alone, so that each page built for a count has the same bytes and the
  // parse and the decode can be compared.
  Members (*members)(unsigned);
};
constexpr Kind kUsers{"users", "users", userMembers};
constexpr Kind kGroups{"groups", "groups", groupMembers};
constexpr Kind kSystems{"authentication-systems", "authentication-systems",
                        systemMembers};

// Two groups give `{"groups":[{...},{...}]}`; a count of 0 gives an empty array, which is still
// valid JSON.
std::string makePage(const Kind& kind, int count) {
  std::string page = "{\"" + std::string(kind.envelope) + "\":[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) page += ',';
    appendObject(page, kind.members(static_cast<unsigned>(i)));
  }
  page += "]}";
  return page;
}

template <class List>
std::size_t countOf(const List& list) {
  // Chosen at compile time by the member that the list type has. A type with none of the three
  // fails to compile in the last branch.
  if constexpr (requires { list.Users; }) {
    return list.Users.size();
  } else if constexpr (requires { list.Groups; }) {
    return list.Groups.size();
  } else {
    return list.AuthenticationSystems.size();
  }
}

// A body as the transport hands it over: room to spare after the text.
std::string bodyOf(const std::string& page) {
  std::string body;
  // Reserved before the assign, which keeps the larger capacity. simdjson may read a little past
  // the end of its input, so it needs such room or a padded copy.
  body.reserve(page.size() + 4096);
  body.assign(page);
  return body;
}

template <class List>
void BM_Decode(benchmark::State& state, const Kind& kind) {
  const int count = static_cast<int>(state.range(0));
  const std::string page = makePage(kind, count);
  for (auto _ : state) {
    // The decode takes its body over, so each iteration needs a new one, and an empty list.
    // Copying the page is kept out of the time.
    state.PauseTiming();
    std::string body = bodyOf(page);
    List list;
    state.ResumeTiming();
    auto r = ravlo::internal::json::DecodeOwned(std::move(body), list);
    // The count is checked too, so that a decode that succeeds but drops records is not reported
    // as a fast one.
    if (!r || countOf(list) != static_cast<std::size_t>(count)) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    // Frees the records while the clock is stopped; otherwise the list's destructor would run at
    // the end of the iteration and be timed as part of the decode.
    list = {};
    state.ResumeTiming();
  }
  // Counts the JSON text alone, without the spare room, just as the bare parse does, so the two
  // rates compare directly.
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(page.size()));
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_BareParse(benchmark::State& state, const Kind& kind) {
  const int count = static_cast<int>(state.range(0));
  const simdjson::padded_string page(makePage(kind, count));
  // Kept across the iterations so that its buffers are reused. Parsing leaves the padded page
  // unchanged, so unlike the decode it needs no new copy each time.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto root = parser.parse(page);
    if (root.error()) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(page.size()));
  state.SetItemsProcessed(state.iterations() * count);
}

template <class List>
void registerKind(const Kind& kind) {
  // Registers parse and decode in turn, so that they stand side by side in the report for each
  // size. The argument is added to the name, as in `BM_Decode/users/1000`.
  for (const int count : {1000, 10000, 100000}) {
    const std::string suffix = "/" + std::string(kind.name);
    benchmark::RegisterBenchmark(("BM_BareParse" + suffix).c_str(),
                                 BM_BareParse, kind)
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Decode" + suffix).c_str(),
                                 BM_Decode<List>, kind)
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
  }
}

void BM_Encode1000Users(benchmark::State& state) {
  ravlo::Users users;
  // Filled by decoding a page, outside the timed loop, so the users carry the same values as in
  // the decode benchmark.
  if (!ravlo::DecodeJSON(makePage(kUsers, 1000), users)) {
    state.SkipWithError("decode failed");
    return;
  }
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const ravlo::User& u : users.Users) {
      auto text = ravlo::EncodeJSON(u);
      // Summed from the output, since an encoded user need not be as long as its object in the
      // page.
      bytes += static_cast<std::int64_t>(text->size());
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetBytesProcessed(bytes);
}
// Registered during static initialisation, so before the kinds that main registers.
BENCHMARK(BM_Encode1000Users)->Unit(benchmark::kMillisecond);

// One decode and one bare parse of each page up to `most` records, each
// collected alone and dumped under "decode <kind> <count>" or "parse <kind>
// <count>". Each runs once before, so that both measure a warm parser.
template <class List>
bool countInstructions(const Kind& kind, int most) {
  for (const int count : {1000, 10000, 100000}) {
    // The sizes ascend, so the first one too large ends the loop. A limit of 10000 measures two
    // pages; one below 1000 measures none and still returns true.
    if (count > most) break;
    const std::string page = makePage(kind, count);
    const simdjson::padded_string padded(page);
    simdjson::dom::parser parser;
    if (parser.parse(padded).error()) return false;
    // The macro flips the collecting state, so callgrind must start with collection off and the
    // toggles must stay paired. The outcome is therefore stored in `parsed` and checked further
    // down, with no return between the two.
    CALLGRIND_TOGGLE_COLLECT;
    const bool parsed = !parser.parse(padded).error();
    CALLGRIND_TOGGLE_COLLECT;
    const std::string label =
        std::string(kind.name) + " " + std::to_string(count);
    // Named: the request reads the text after the statement that makes it.
    const std::string parseLabel = "parse " + label;
    const std::string decodeLabel = "decode " + label;
    // A dump also resets the counters to zero, so the decode's dump below does not include the
    // parse.
    CALLGRIND_DUMP_STATS_AT(parseLabel.c_str());

    // The first list is kept, so that the second is built on fresh heap
    // as a program's one decode of a page would be.
    List lists[2];
    for (int round = 0; round < 2; ++round) {
      std::string body = bodyOf(page);
      // Round 0 only warms up. Copying the body comes before the toggle and so is not counted.
      if (round == 1) CALLGRIND_TOGGLE_COLLECT;
      auto r =
          ravlo::internal::json::DecodeOwned(std::move(body), lists[round]);
      if (round == 1) CALLGRIND_TOGGLE_COLLECT;
      if (!parsed || !r ||
          countOf(lists[round]) != static_cast<std::size_t>(count)) {
        return false;
      }
    }
    CALLGRIND_DUMP_STATS_AT(decodeLabel.c_str());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before the benchmark library sees the arguments, as it would report this flag as
  // unrecognized.
  if (argc >= 2 && std::strcmp(argv[1], "--instructions") == 0) {
    // Text that is not a number gives 0, so nothing is measured and the exit status is 0.
    const int most = argc > 2 ? std::atoi(argv[2]) : 100000;
    const bool ok =
        countInstructions<ravlo::Users>(kUsers, most) &&
        countInstructions<ravlo::Groups>(kGroups, most) &&
        countInstructions<ravlo::AuthenticationSystems>(kSystems, most);
    if (!ok) std::fputs("ravlo-bench-codec: a decode failed\n", stderr);
    return ok ? 0 : 1;
  }
  registerKind<ravlo::Users>(kUsers);
  registerKind<ravlo::Groups>(kGroups);
  registerKind<ravlo::AuthenticationSystems>(kSystems);
  // Takes the library's own flags out of argv; whatever remains is reported and ends the program
  // with status 1 before anything runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
