// An HTTPS client for talking to the sandbox in these tests.
#pragma once

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "support/pki.hpp"
#include "support/sandbox.hpp"

namespace ravlo::test {

using Json = nlohmann::ordered_json;

// A client that trusts the throwaway CA, sends the sandbox's token unless
// `authorized` is false, and follows no redirects.
inline std::unique_ptr<httplib::SSLClient> ClientFor(const Sandbox& server,
                                                     bool authorized = true) {
  auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
  c->set_ca_cert_path(SharedPki().file("ca.pem").c_str());
  c->enable_server_certificate_verification(true);
  if (authorized) c->set_basic_auth("Token", server.token().c_str());
  return c;
}

inline Json BodyOf(const httplib::Result& r) {
  return r ? Json::parse(r->body, nullptr, false) : Json();
}

}  // namespace ravlo::test
