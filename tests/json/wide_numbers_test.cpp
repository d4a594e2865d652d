// Answers holding numbers the parser refuses (integers beyond 64 bits,
// magnitudes beyond the double range), through the operations that decode
// them: such a number costs at most its own field, never the whole answer.
#include <gtest/gtest.h>

#include "support/fake_transport.hpp"

namespace ravlo {
namespace {

using test::FakeClient;

TEST(WideNumbers, AnUnknownKeyCostsNothing) {
  FakeClient c;
  c.fake->answer(200, R"({"users":[{"id":"u1","rank":100000000000000000000},)"
                      R"({"id":"u2","score":-1e400}],"total":1e999})");
  const std::vector<User> users = c->FindUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].ID, "u2");
  EXPECT_EQ(c.printed, "");
}

TEST(WideNumbers, FindUserGoesOnAndReportsOnlyTheFieldThatCannotHoldIt) {
  FakeClient c;
  c.fake->answer(200, R"({"users":[{"id":"u1","big":100000000000000000000}]})");
  c.fake->answer(200, R"({"id":"u1","url":100000000000000000000,"login":"a"})");
  auto found = c->FindUser("a@b.c");
  ASSERT_TRUE(found.has_value()) << found.error().text();
  EXPECT_EQ(found->URL, Any(1e20));
  EXPECT_EQ(c.fake->sent.at(1).url(), "https://ravlo.test/admin/users/u1");

  c.fake->answer(200, R"({"users":[{"id":"u1"}]})");
  c.fake->answer(200, R"({"id":"u1","url":1e400})");
  found = c->FindUser("a@b.c");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(),
            "json: cannot decode number beyond the double range into "
            "User.url (any value)");

  c.fake->answer(200, R"({"users":[{"id":"u1"}]})");
  c.fake->answer(200, R"({"id":"u1","contracts_count":18446744073709551616})");
  found = c->FindUser("a@b.c");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().text(),
            "json: cannot decode number into User.contracts_count (integer)");
}

}  // namespace
}  // namespace ravlo
