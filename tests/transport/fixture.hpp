// A transport made in a known environment: the throwaway CA trusted, no
// proxy, and whatever a test adds on top.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/transport/curl_transport.hpp"
#include "support/pki.hpp"
#include "support/scoped_env.hpp"

namespace ravlo::test {

class TransportTest : public ::testing::Test {
 protected:
  TransportTest() {
    env_.Set("SSL_CERT_FILE", SharedPki().file("ca.pem"))
        .Set("SSL_CERT_DIR", nullptr);
    for (const char* name :
         {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "ALL_PROXY",
          "all_proxy", "HTTP_PROXY", "http_proxy"}) {
      env_.Set(name, nullptr);
    }
  }

  // Reads the environment as it is now.
  static std::unique_ptr<internal::Transport> NewTransport(
      const internal::CurlLimits& limits = {}) {
    return internal::NewCurlTransport(limits);
  }

  static internal::HttpRequest Request(
      std::string method, std::string url,
      std::optional<std::string> body = std::nullopt) {
    internal::HttpRequest r;
    r.method = std::move(method);
    internal::SetUrl(r, url);
    r.headers = {{"Accept", "application/json"},
                 {"Authorization", "Basic VG9rZW46c2VjcmV0"}};
    if (body) r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
  }

  ScopedEnv env_;
};

}  // namespace ravlo::test
