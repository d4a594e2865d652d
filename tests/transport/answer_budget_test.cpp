// One budget for the bodies of a client's answers in flight: readers that
// share it, then whole clients whose threads (over HTTP/1.1, and over
// HTTP/2 through nghttpx) receive answers too large for it while a small
// one goes through.
#include "internal/transport/answer_budget.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/transport/body_reader.hpp"
#include "ravlo/ravlo.hpp"
#include "support/daemon.hpp"
#include "support/files.hpp"
#include "support/http2_front.hpp"
#include "support/http_text.hpp"
#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

using internal::AnswerBudget;
using internal::BodyReader;

constexpr std::size_t kNoCap = std::size_t{1} << 30;

const std::string kExceeded =
    "the answer would exceed the client's budget of 1000 bytes for answers "
    "in flight";

TEST(AnswerBudget, ReadersShareItAndGiveBackWhatTheyHeld) {
  AnswerBudget budget(1000);
  {
    BodyReader first(false, kNoCap, std::nullopt, &budget);
    ASSERT_TRUE(first.Write(std::string(600, 'a')).has_value());
    EXPECT_EQ(budget.held(), 600u);

    BodyReader second(false, kNoCap, std::nullopt, &budget);
    ASSERT_TRUE(second.Write(std::string(400, 'b')).has_value());
    auto over = second.Write("c");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().text(), kExceeded);
    EXPECT_EQ(second.Finish().error().text(), kExceeded);
    EXPECT_EQ(budget.held(), 600u) << "a refused body gives back its share";

    // Handed over: the body is the caller's, no longer in flight.
    auto body = first.Finish();
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->size(), 600u);
    EXPECT_EQ(budget.held(), 0u);
  }
  struct Case {
    bool gzip;
    std::size_t bytes;
    bool fits;
  };
  const Case
      cases
          [] =
              {
                  {false, 1000, true},    {false, 1001, false},
                  {true, 1000, true},     {true, 1001, false},
                  {true, 1 << 20, false},  // a bomb stops at the budget, not its size
              };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.gzip ? " gzip" : " plain"));
    const std::string zeros(c.bytes, '0');
    std::optional<std::string> wire;
    if (c.gzip) wire = GzipOfZeros(c.bytes);
    {
      BodyReader reader(c.gzip, kNoCap, std::nullopt, &budget);
      auto w = reader.Write(wire.value_or(zeros));
      auto body = reader.Finish();
      EXPECT_EQ(w.has_value() && body.has_value(), c.fits);
      if (c.fits && body) {
        EXPECT_EQ(*body, zeros);
      } else if (!c.fits) {
        EXPECT_EQ(body.error().text(), kExceeded);
      }
    }
    EXPECT_EQ(budget.held(), 0u);
  }
  // One that is dropped unread gives back its share too; none is no limit.
  {
    BodyReader dropped(false, kNoCap, std::nullopt, &budget);
    ASSERT_TRUE(dropped.Write(std::string(900, 'd')).has_value());
  }
  EXPECT_EQ(budget.held(), 0u);
  AnswerBudget none(0);
  BodyReader free(true, kNoCap, std::nullopt, &none);
  ASSERT_TRUE(free.Write(GzipOfZeros(4 << 20)).has_value());
  EXPECT_EQ(free.Finish()->size(), std::size_t{4} << 20);
}

// A backend whose "/admin/users/big..." answers are each past a 4 MiB
// budget (16 MiB plain, or 64 MiB of zeros gzipped), sent in two parts: the
// first, a few hundred KiB at most, then, once the test releases them, the
// rest. Any other user is a small record.
class Backend {
 public:
  static constexpr int kBig = 3;

  Backend()
      : peer_([this](httplib::Server& s) {
          s.Get("/admin/users/(.*)",
                [this](const httplib::Request& req, httplib::Response& res) {
                  serve(req.matches[1], res);
                });
        }) {}

  ~Backend() { Release(); }

  [[nodiscard]] int port() const { return peer_.port(); }
  [[nodiscard]] std::string url() const { return peer_.url(); }

  // Until every big answer has sent its first part.
  void AwaitFirstParts() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return started_ == kBig; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void serve(const std::string& id, httplib::Response& res) {
    if (!id.starts_with("big")) {
      res.set_content(R"({"id":")" + id + R"("})", "application/json");
      return;
    }
    const bool gzip = id.ends_with("gz");
    std::vector<std::string> parts;
    if (gzip) {
      // Deflate makes at most about a KiB of a byte: the first part decodes
      // to little more than 256 KiB.
      const std::string bomb = GzipOfZeros(std::size_t{64} << 20);
      parts = {bomb.substr(0, 256), bomb.substr(256)};
      res.set_header("Content-Encoding", "gzip");
    } else {
      parts = {std::string(256 << 10, ' '), std::string(16 << 20, ' ')};
    }
    res.set_chunked_content_provider(
        // Not a type the server would compress on its own.
        "application/octet-stream",
        [this, parts, sent = std::size_t{0}](std::size_t,
                                             httplib::DataSink& sink) mutable {
          if (sent == parts.size()) {
            sink.done();
            return true;
          }
          if (!sink.write(parts[sent].data(), parts[sent].size())) {
            return false;
          }
          if (sent++ == 0) {
            std::unique_lock lock(mu_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
          }
          return true;
        });
  }

  std::mutex mu_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
  HttpsPeer peer_;
};

class AnswerBudgetTest : public TransportTest {
 protected:
  static constexpr std::size_t kBudget = std::size_t{4} << 20;

  // Big answers on threads of their own, a small one while they are all in
  // flight, then the rest of the big ones: each big one fails on its own,
  // naming the budget, and the small one and those after them go through.
  static void Run(Backend& backend, const std::string& url) {
    auto client = NewRavlo({.Token = "T", .RavloURL = url},
                           Options{.answerBudgetBytes = kBudget});
    ASSERT_TRUE(client->UserByID("warm").has_value());
    std::vector<std::optional<std::string>> errors(Backend::kBig);
    std::vector<std::thread> bigs;
    for (int i = 0; i < Backend::kBig; ++i) {
      bigs.emplace_back([&, i] {
        auto r = client->UserByID("big" + std::to_string(i) +
                                  (i % 2 == 0 ? "gz" : ""));
        if (!r) errors[i] = r.error().text();
      });
    }
    backend.AwaitFirstParts();
    auto small = client->UserByID("small");
    backend.Release();
    for (std::thread& t : bigs) t.join();
    ASSERT_TRUE(small.has_value()) << small.error().text();
    EXPECT_EQ(small->ID, "small");
    for (const auto& e : errors) {
      ASSERT_TRUE(e.has_value()) << "a big answer was taken";
      EXPECT_EQ(e->find("GET " + url + "/admin/users/big"), 0u) << *e;
      EXPECT_TRUE(
          e->ends_with(": the answer would exceed the client's budget "
                       "of 4194304 bytes for answers in flight"))
          << *e;
    }
    // All of it was given back.
    auto after = client->UserByID("after");
    ASSERT_TRUE(after.has_value()) << after.error().text();
    EXPECT_EQ(after->ID, "after");
  }
};

TEST_F(AnswerBudgetTest, ThreadsOverHttp1) {
  Backend backend;
  Run(backend, backend.url());
}

TEST_F(AnswerBudgetTest, ThreadsOverHttp2) {
  Backend backend;
  TempDir dir;
  Daemon front;
  ASSERT_TRUE(StartHttp2Front(front, backend.port(), dir.path(), "$alpn"));
  Run(backend, "https://127.0.0.1:" + std::to_string(front.port()));
  EXPECT_EQ(ReadFile(dir.path() + "/access.log").find("http/1.1"),
            std::string::npos)
      << "every request went over h2";
}

}  // namespace
}  // namespace ravlo::test
