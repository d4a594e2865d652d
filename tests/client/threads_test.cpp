// One client or transport, many threads at once, over real HTTPS: each
// thread gets its own right answers on a connection of its own, over
// HTTP/1.1 and HTTP/2, and no thread's request waits on another's.
// `make test-sanitize` runs this under ThreadSanitizer.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ravlo/ravlo.hpp"
#include "support/daemon.hpp"
#include "support/http2_front.hpp"
#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "support/pki.hpp"
#include "support/sandbox.hpp"
#include "support/stall.hpp"
#include "transport/fixture.hpp"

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

// A body of `size` bytes that only `tag` makes.
std::string filler(const std::string& tag, std::size_t size) {
  std::string s;
  s.reserve(size + tag.size() + 1);
  while (s.size() < size) s += tag + ".";
  s.resize(size);
  return s;
}

// Answers "/<size>/<tag>[/gz]" with the request's body followed by
// filler(tag, size), gzipped when asked. The `together` requests after the
// first (which tells the client what the server speaks) are held until that
// many have arrived, so they must be in flight at once.
class StressBackend {
 public:
  explicit StressBackend(int together) : together_(together) {}

  std::string operator()(const std::string& request) {
    {
      std::unique_lock lock(mu_);
      if (first_) {
        first_ = false;
      } else if (arrived_ < together_) {
        ++arrived_;
        all_.notify_all();
        all_.wait_for(lock, std::chrono::seconds(20),
                      [&] { return arrived_ >= together_; });
      }
    }
    std::string target = request.substr(0, request.find(" HTTP/"));
    std::istringstream path(target.substr(target.find(" /") + 2));
    std::string size, tag, gz;
    std::getline(path, size, '/');
    std::getline(path, tag, '/');
    std::getline(path, gz, '/');
    std::string body = request.substr(request.find("\r\n\r\n") + 4) +
                       filler(tag, std::stoul(size));
    if (gz == "gz") {
      return Answer("HTTP/1.1 200 OK", Gzip(body),
                    "Content-Encoding: gzip\r\n");
    }
    return Answer("HTTP/1.1 200 OK", body);
  }

  // Whether the held requests were all in flight together.
  bool metTogether() {
    std::lock_guard lock(mu_);
    return arrived_ >= together_;
  }

 private:
  std::mutex mu_;
  std::condition_variable all_;
  int together_;
  bool first_ = true;
  int arrived_ = 0;
};

constexpr int kStressThreads = 16;
constexpr int kStressRounds = 12;

// Answers of every size, some compressed, some for uploads; every answer
// must be the one asked for.
std::string stress(internal::Transport& transport, const std::string& base,
                   int thread) {
  constexpr std::size_t kSizes[] = {0,     1,     1000,   16383,
                                    16384, 16385, 100000, 1 << 20};
  std::string failures;
  for (int round = 0; round < kStressRounds; ++round) {
    const std::size_t size = kSizes[(thread + round) % std::size(kSizes)];
    const std::string tag =
        "t" + std::to_string(thread) + "r" + std::to_string(round);
    const bool gz = (thread + round) % 3 == 0;
    std::optional<std::string> upload;
    if (round % 2 == 1) upload = filler(tag + "up", round * 7000);
    std::string url =
        base + "/" + std::to_string(size) + "/" + tag + (gz ? "/gz" : "");
    internal::HttpRequest r;
    r.method = upload ? "POST" : "GET";
    internal::SetUrl(r, url);
    r.headers = {{"Accept", "application/json"}};
    r.body = upload;
    auto a = transport.Send(r);
    if (!a) {
      failures += a.error().text() + "\n";
    } else if (a->status != 200 ||
               a->body != upload.value_or("") + filler(tag, size)) {
      failures += r.method + " " + url + ": a wrong answer of " +
                  std::to_string(a->body.size()) + " bytes\n";
    }
  }
  return failures;
}

void stressFromThreads(internal::Transport& transport,
                       const std::string& base) {
  std::vector<std::string> failures(kStressThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kStressThreads; ++t) {
      threads.emplace_back(
          [&, t] { failures[t] = stress(transport, base, t); });
    }
  }
  for (int t = 0; t < kStressThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
  }
}

class ThreadsOnTransport : public TransportTest {};

TEST_F(ThreadsOnTransport, Http1GivesEachThreadAConnection) {
  StressBackend backend(kStressThreads);
  RawTlsPeer peer([&](const std::string& r) { return backend(r); });
  auto transport = NewTransport();
  stressFromThreads(*transport, peer.url());
  EXPECT_TRUE(backend.metTogether());
  // Each thread keeps to its connection.
  EXPECT_EQ(peer.connections(), kStressThreads);
}

TEST_F(ThreadsOnTransport, Http2GivesEachThreadAConnection) {
  StressBackend backend(kStressThreads);
  RawTlsPeer peer([&](const std::string& r) { return backend(r); });
  TempDir dir;
  Daemon front;
  ASSERT_TRUE(StartHttp2Front(front, peer.port(), dir.path(), "$remote_port"));
  auto transport = NewTransport();
  stressFromThreads(*transport,
                    "https://127.0.0.1:" + std::to_string(front.port()));
  EXPECT_TRUE(backend.metTogether());

  const std::size_t requests = kStressThreads * kStressRounds;
  std::set<std::string> ports;
  std::size_t lines = 0;
  // A request's line is written once its answer has gone out.
  for (auto deadline =
           std::chrono::steady_clock::now() + std::chrono::seconds(10);
       lines < requests && std::chrono::steady_clock::now() < deadline;
       poll(nullptr, 0, 10)) {
    std::istringstream log(ReadFile(dir.path() + "/access.log"));
    ports.clear();
    lines = 0;
    for (std::string line; std::getline(log, line); ++lines) ports.insert(line);
  }
  EXPECT_EQ(lines, requests);
  EXPECT_EQ(ports.size(), std::size_t{kStressThreads})
      << "one connection per thread";
}

// Holds every request for "/stall" unanswered until released; answers the
// rest at once.
struct StallingBackend {
  Reply operator()(const std::string& request) {
    if (request.starts_with("GET /stall ")) stall.Hold();
    return Answer("HTTP/1.1 200 OK", "{}");
  }
  Stall stall;
};

internal::HttpRequest get(std::string url) {
  internal::HttpRequest r;
  r.method = "GET";
  internal::SetUrl(r, url);
  return r;
}

// 24 threads share a transport; the first request it sends stalls. Every
// other request must be answered while it still stalls: none may wait on
// another's answer, whatever it is the first of.
void noRequestWaitsOnAnother(internal::Transport& transport,
                             const std::string& base,
                             StallingBackend& backend) {
  constexpr int kOthers = 23;
  constexpr int kRounds = 3;
  std::optional<Result<internal::HttpResponse>> stalled;
  std::jthread first([&] { stalled = transport.Send(get(base + "/stall")); });
  backend.stall.WaitForHeld(1);

  std::mutex mu;
  std::condition_variable ended;
  int done = 0;
  std::vector<std::string> failures(kOthers);
  std::vector<std::jthread> others;
  for (int t = 0; t < kOthers; ++t) {
    others.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        auto a = transport.Send(get(base + "/x"));
        if (!a || a->body != "{}") {
          failures[t] += (a ? "a wrong answer" : a.error().text()) + "\n";
        }
      }
      std::lock_guard lock(mu);
      ++done;
      ended.notify_all();
    });
  }
  {
    // Generous, only so that a fault fails the test instead of hanging it.
    std::unique_lock lock(mu);
    EXPECT_TRUE(ended.wait_for(lock, std::chrono::seconds(60),
                               [&] { return done == kOthers; }))
        << done << " of " << kOthers << " threads ended while one stalled";
  }
  backend.stall.Release();
  others.clear();
  first.join();
  for (int t = 0; t < kOthers; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
  }
  ASSERT_TRUE(stalled.has_value());
  EXPECT_TRUE(stalled->has_value()) << stalled->error().text();
}

TEST_F(ThreadsOnTransport, Http1NoRequestWaitsOnAStalledOne) {
  StallingBackend backend;
  RawTlsPeer peer([&](const std::string& r) { return backend(r); });
  ReleasedFirst released{backend.stall};
  auto transport = NewTransport();
  noRequestWaitsOnAnother(*transport, peer.url(), backend);
}

TEST_F(ThreadsOnTransport, Http2NoRequestWaitsOnAStalledOne) {
  StallingBackend backend;
  RawTlsPeer peer([&](const std::string& r) { return backend(r); });
  ReleasedFirst released{backend.stall};
  TempDir dir;
  Daemon front;
  ASSERT_TRUE(StartHttp2Front(front, peer.port(), dir.path(), "$remote_port"));
  auto transport = NewTransport();
  noRequestWaitsOnAnother(
      *transport, "https://127.0.0.1:" + std::to_string(front.port()), backend);
}

}  // namespace
}  // namespace ravlo::test
