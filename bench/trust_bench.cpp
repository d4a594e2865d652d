// The cost of trust for one run: a fresh process makes a transport and sends
// its first request (TLS handshake and chain verification included), then a
// second one on the same connection. One trust configuration per process,
// chosen by argv[1], since the store is read once per process; the
// throwaway CA stands in for the server's issuer, the system store is the
// machine's. bench/trust-bench.sh runs each several times; prints ms.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "internal/transport/curl_transport.hpp"
#include "support/https_peer.hpp"
#include "support/pki.hpp"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  using ravlo::test::SharedPki;
  const std::string mode = argc > 1 ? argv[1] : "";
  const char* system = "/etc/ssl/certs/ca-certificates.crt";
  ravlo::test::TempDir work;
  // The system bundle with the throwaway CA at its end, and a hashed
  // directory that holds the throwaway CA.
  const std::string bundle = work.write(
      "bundle.pem", ravlo::test::ReadFile(system) +
                        ravlo::test::ReadFile(SharedPki().file("ca.pem")));
  std::filesystem::create_directory(work.path() + "/dir");
  std::filesystem::copy_file(SharedPki().file("ca.pem"),
                             work.path() + "/dir/ca.pem");
  if (std::system(("openssl rehash '" + work.path() + "/dir'").c_str()) != 0)
    return 2;
  const std::string dir = work.path() + "/dir:/etc/ssl/certs";
  unsetenv("SSL_CERT_FILE");
  unsetenv("SSL_CERT_DIR");
  if (mode == "file") {
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
  } else if (mode == "file+dir") {
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    setenv("SSL_CERT_DIR", dir.c_str(), 1);
  } else if (mode == "file+dir-miss") {
    setenv("SSL_CERT_FILE", bundle.c_str(), 1);
    setenv("SSL_CERT_DIR", "/etc/ssl/certs", 1);
  } else if (mode == "dir") {
    setenv("SSL_CERT_DIR", dir.c_str(), 1);
  } else if (mode == "ca") {
    setenv("SSL_CERT_FILE", SharedPki().file("ca.pem").c_str(), 1);
  } else {
    std::fprintf(stderr, "usage: %s file|file+dir|file+dir-miss|dir|ca\n",
                 argv[0]);
    return 2;
  }

  ravlo::test::HttpsPeer peer([](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
  });
  ravlo::internal::HttpRequest r;
  r.method = "GET";
  ravlo::internal::SetUrl(r, peer.url("/"));
  auto t0 = Clock::now();
  auto transport = ravlo::internal::NewCurlTransport();
  auto first = transport->Send(r);
  auto t1 = Clock::now();
  auto second = transport->Send(r);
  auto t2 = Clock::now();
  if (!first || !second) {
    std::fprintf(stderr, "%s\n",
                 (first ? second : first).error().text().c_str());
    return 1;
  }
  auto ms = [](auto d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::printf("%.2f %.2f %d\n", ms(t1 - t0), ms(t2 - t1), peer.connections());
  return 0;
}
