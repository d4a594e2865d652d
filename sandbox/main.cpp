// ravlo-sandbox: a stand-in Ravlo server for tests and the demo. It prints
// "listening on https://ADDRESS:PORT" once it accepts connections and serves
// until SIGTERM or SIGINT, keeping its records in memory only.
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "json.hpp"
#include "options.hpp"
#include "routes.hpp"
#include "script.hpp"
#include "server.hpp"
#include "store.hpp"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "ravlo-sandbox: %s\n", message.c_str());
  return 2;
}

std::expected<sandbox::Json, std::string> ReadJsonFile(
    const std::string& path) {
  auto text = sandbox::ReadWholeFile(path);
  if (!text) return std::unexpected(text.error());
  sandbox::Json j = sandbox::Json::parse(*text, nullptr, false);
  if (j.is_discarded()) return std::unexpected(path + ": not JSON");
  return j;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = sandbox::ParseOptions(argc, argv);
  if (!options) {
    if (options.error().empty()) {
      std::fputs(sandbox::Usage(), stdout);
      return 0;
    }
    std::fputs(sandbox::Usage(), stderr);
    return Fail(options.error());
  }
  const sandbox::Options& o = *options;

  sandbox::Store store;
  if (o.seed_file.empty()) {
    store.LoadDemo();
  } else {
    auto seed = ReadJsonFile(o.seed_file);
    if (!seed) return Fail("--seed " + seed.error());
    if (auto loaded = store.LoadSeed(*seed); !loaded) {
      return Fail("--seed " + o.seed_file + ": " + loaded.error().message);
    }
  }
  store.AddGeneratedUsers(o.users);

  sandbox::Script script;
  if (!o.script_file.empty()) {
    auto rules = ReadJsonFile(o.script_file);
    if (!rules) return Fail("--script " + rules.error());
    if (auto loaded = script.Load(*rules); !loaded) {
      return Fail("--script " + o.script_file + ": " + loaded.error());
    }
  }

  auto ctx = sandbox::MakeTlsContext(o.cert_file, o.key_file);
  if (!ctx) return Fail(ctx.error());

  // The signals are taken by sigwait below, so every thread blocks them;
  // a peer that goes away mid-write must not end the process.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sandbox::Routes routes(store, o.token);
  int port = 0;
  sandbox::Server server(
      *ctx,
      [&](const sandbox::Request& request) {
        if (auto scripted = script.Answer(request, port)) return *scripted;
        return routes.Handle(request);
      },
      o.log, o.log_entries);
  auto bound = server.Listen(o.address, o.port);
  if (!bound) return Fail(bound.error());
  port = *bound;

  std::thread serving([&] { server.Run(); });
  bool v6 = o.address.find(':') != std::string::npos;
  std::printf("listening on https://%s%s%s:%d\n", v6 ? "[" : "",
              o.address.c_str(), v6 ? "]" : "", port);
  std::fflush(stdout);

  if (o.watch_stdin) {
    // The parent holds our standard input open; its end means the parent is
    // gone, and the server must not outlive it.
    std::thread([] {
      char buf[256];
      for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      kill(getpid(), SIGTERM);
    }).detach();
  }

  int received = 0;
  sigwait(&stop_signals, &received);
  server.Stop();
  serving.join();

  sandbox::Counts c = server.counts();
  std::fprintf(stderr,
               "ravlo-sandbox: stopped: connections=%llu tls_handshakes=%llu "
               "tls_failures=%llu requests=%llu\n",
               static_cast<unsigned long long>(c.connections),
               static_cast<unsigned long long>(c.tls_handshakes),
               static_cast<unsigned long long>(c.tls_failures),
               static_cast<unsigned long long>(c.requests));
  SSL_CTX_free(*ctx);
  return 0;
}
