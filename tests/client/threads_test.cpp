// One client, several threads calling its operations at once, against the
// stand-in server over real HTTPS: each thread gets its own right answers.
// `make test-sanitize` runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ravlo/ravlo.hpp"
#include "support/pki.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {
namespace {

struct Known {
  const char* email;
  const char* id;
};
constexpr Known kUsers[] = {
    {"admin@brenlo.example", "0b6f4c1e-5d2a-4f0e-9a51-3c7d2e8f1a01"},
    {"student@brenlo.example", "5a3e9c27-8b14-4d6f-b2a0-7e1c9d4f6b12"},
    {"teacher@brenlo.example", "8c2d7e41-3f5a-4b9c-8d1e-2a6f4c8e0b23"},
    {"visitor@elsewhere.example", "e4a19b6d-7c3f-4e2a-9b8d-1f5c7a3e9d34"},
};

// What one thread does, round after round; every surprise is a line in the
// returned text.
std::string Exercise(const Ravlo& client, int thread, int rounds) {
  std::string failures;
  auto fail = [&](const std::string& what) { failures += what + "\n"; };
  const std::string tag = std::to_string(thread);
  const Known& mine = kUsers[thread % std::size(kUsers)];

  AuthenticationSystem system;
  system.ID = "sys-" + tag;
  system.Name = "System " + tag;
  if (auto r = client.AddAuthenticationSystem(system); !r) {
    fail("AddAuthenticationSystem: " + r.error().text());
  }
  for (int round = 0; round < rounds; ++round) {
    const std::string at = " (round " + std::to_string(round) + ")";
    auto user = client.FindUser(mine.email);
    if (!user || user->ID != mine.id) fail("FindUser" + at);

    auto groups = client.FindGroups();
    if (!groups || groups->size() != 3 ||
        (*groups)[1].Name != "Brenlo students") {
      fail("FindGroups" + at);
    }
    if (auto s = client.AuthenticationSystemByID(system.ID);
        !s || s->Name != system.Name) {
      fail("AuthenticationSystemByID" + at);
    }
    if (auto s = client.AuthenticationSystemByName(system.Name);
        !s || s->ID != system.ID) {
      fail("AuthenticationSystemByName" + at);
    }

    User fresh;
    fresh.Email =
        "thread" + tag + "-" + std::to_string(round) + "@brenlo.example";
    auto added = client.AddUser(fresh);
    if (!added || added->Email != fresh.Email || added->ID.empty()) {
      fail("AddUser" + at + (added ? "" : ": " + added.error().text()));
    }
    if (user && groups && groups->size() == 3) {
      if (auto r = client.AddToGroup(*user, (*groups)[1]); !r) {
        fail("AddToGroup" + at + ": " + r.error().text());
      }
    }
    if (client.FindUsers().size() < std::size(kUsers)) fail("FindUsers" + at);
  }
  return failures;
}

TEST(Threads, OneClientServesSeveralThreadsAtOnce) {
  Sandbox server;
  ASSERT_TRUE(server.running());
  TrustTestCA();
  const auto client =
      NewRavlo({.Token = server.token(), .RavloURL = server.url()});

  constexpr int kThreads = 6;
  constexpr int kRounds = 4;
  std::vector<std::string> failures(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back(
          [&, t] { failures[t] = Exercise(*client, t, kRounds); });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
  }
  // Every thread's users arrived, none twice.
  EXPECT_EQ(client->FindUsers().size(), std::size(kUsers) + kThreads * kRounds);
}

}  // namespace
}  // namespace ravlo::test
