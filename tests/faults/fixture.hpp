// Whole operations against peers that fail on purpose: a client made through
// the factory, its printing captured, the throwaway CA trusted and no proxy.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/client_factory.hpp"
#include "internal/transport/curl_transport.hpp"
#include "ravlo/ravlo.hpp"
#include "support/pki.hpp"
#include "support/scoped_env.hpp"

namespace ravlo::test {

inline constexpr const char* kToken = "FAULTSTOKENQ7ZZ2345ABCDEFGHIJKLM";

// One operation's outcome: its error text, or nullopt on success.
struct Outcome {
  std::string op;
  std::optional<std::string> error;
};

template <class R>
std::optional<std::string> ErrorOf(const R& r) {
  if (r) return std::nullopt;
  return r.error().text();
}

class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() {
    env_.Set("SSL_CERT_FILE", SharedPki().file("ca.pem"))
        .Set("SSL_CERT_DIR", nullptr);
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "NO_PROXY",
                             "no_proxy", "ALL_PROXY", "all_proxy"}) {
      env_.Set(name, nullptr);
    }
  }

  // A client whose printing lands in printed_; reads the environment now.
  std::unique_ptr<Ravlo> Client(const std::string& url,
                                const std::string& token = kToken) {
    return internal::ClientFactory::Make(
        {.Token = token, .RavloURL = url}, internal::NewCurlTransport({}),
        [this](std::string_view s) { printed_.append(s); });
  }

  // Every operation that reads an answer, once, in this order.
  static std::vector<Outcome> ReadingOperations(const Ravlo& c) {
    User u;
    u.Email = "new@brenlo.example";
    return {
        {"AddUser", ErrorOf(c.AddUser(u))},
        {"FindUser", ErrorOf(c.FindUser("student@brenlo.example"))},
        {"FindGroups", ErrorOf(c.FindGroups())},
        {"FindAuthenticationSystems", ErrorOf(c.FindAuthenticationSystems())},
        {"AuthenticationSystemByName",
         ErrorOf(c.AuthenticationSystemByName("Brenlo SSO"))},
        {"AuthenticationSystemByID", ErrorOf(c.AuthenticationSystemByID("fe"))},
    };
  }

  // The two that read no answer body: the creation and the join.
  static std::vector<Outcome> WritingOperations(const Ravlo& c) {
    User u;
    u.ID = "u1";
    Group g;
    g.ID = "g1";
    return {
        {"AddAuthenticationSystem", ErrorOf(c.AddAuthenticationSystem({}))},
        {"AddToGroup", ErrorOf(c.AddToGroup(u, g))},
    };
  }

  ScopedEnv env_;
  std::string printed_;
};

}  // namespace ravlo::test
