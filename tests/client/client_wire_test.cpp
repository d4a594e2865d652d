// What a client made by NewRavlo puts on the wire, read raw by a TLS peer.
#include <gtest/gtest.h>

#include "ravlo/ravlo.hpp"
#include "support/https_peer.hpp"
#include "transport/fixture.hpp"

namespace ravlo::test {
namespace {

class ClientWireTest : public TransportTest {};

TEST_F(ClientWireTest, BasicAuthenticationSpellsTheTokenAsThePassword) {
  struct Case {
    const char* token;
    const char* header;
  } cases[] = {
      {"", "\r\nAuthorization: Basic VG9rZW46\r\n"},
      {"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP",
       "\r\nAuthorization: Basic "
       "VG9rZW46SkJTV1kzRFBFSFBLM1BYUEpCU1dZM0RQRUhQSzNQWFA=\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    RawTlsPeer peer(std::string(
        "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n{\"groups\":[]}"));
    auto r = NewRavlo({.Token = c.token, .RavloURL = peer.url()});
    auto groups = r->FindGroups();
    ASSERT_TRUE(groups.has_value()) << groups.error().text();
    ASSERT_EQ(peer.requests().size(), 1u);
    const std::string sent = peer.requests()[0];
    EXPECT_EQ(sent.rfind("GET /admin/groups/ HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find(c.header), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nAccept: application/json\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("Content-Type"), std::string::npos);
  }
}

}  // namespace
}  // namespace ravlo::test
