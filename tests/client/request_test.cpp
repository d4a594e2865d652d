// What every request carries, seen at the transport seam.
#include <gtest/gtest.h>

#include "support/fake_transport.hpp"

namespace ravlo {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(Request, GetCarriesAcceptAndBasicAuthButNoContentType) {
  test::FakeClient c("S3CR3T");
  c.fake->answer(200, R"({"groups":[]})");
  ASSERT_TRUE(c->FindGroups().has_value());
  ASSERT_EQ(c.fake->sent.size(), 1u);
  const auto& r = c.fake->sent[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.url, "https://ravlo.test/admin/groups/");
  EXPECT_EQ(r.headers, (Headers{{"Accept", "application/json"},
                                {"Authorization", "Basic VG9rZW46UzNDUjNU"}}));
  EXPECT_FALSE(r.body.has_value());
}

TEST(Request, BodyComesWithContentType) {
  test::FakeClient c;
  c.fake->answer(200, "{}");
  ASSERT_TRUE(c->AddAuthenticationSystem({}).has_value());
  const auto& r = c.fake->sent.at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.headers.back(), (std::pair<std::string, std::string>(
                                  "Content-Type", "application/json")));
  ASSERT_TRUE(r.body.has_value());
  EXPECT_EQ(r.body->front(), '{');
}

TEST(Request, EmptyTokenStillAuthenticates) {
  test::FakeClient c("");
  c.fake->answer(200, R"({"groups":[]})");
  ASSERT_TRUE(c->FindGroups().has_value());
  EXPECT_EQ(c.fake->sent.at(0).headers.at(1).second, "Basic VG9rZW46");
}

TEST(Request, BaseURLIsUsedAsGiven) {
  test::FakeClient c("T", "https://ravlo.test/");
  c.fake->answer(200, R"({"groups":[]})");
  ASSERT_TRUE(c->FindGroups().has_value());
  EXPECT_EQ(c.fake->sent.at(0).url, "https://ravlo.test//admin/groups/");
}

TEST(Request, TransportFailurePassesThrough) {
  test::FakeClient c;
  c.fake->answers.push_back(Fail("GET https://ravlo.test/admin/groups/: boom"));
  auto got = c->FindGroups();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "GET https://ravlo.test/admin/groups/: boom");
}

}  // namespace
}  // namespace ravlo
