/*
 * Pins down the exact text EncodeJSON gives for users, groups, authentication systems and their
 * list envelopes, and the errors it gives instead. Successful cases go through Encoded, which
 * turns an error into a test failure; failing cases call EncodeJSON directly and inspect the
 * error. Whole strings are compared, so key order, escaping and number format are all part of what
 * is checked. The later tests put any-values into one field of a record to see how they are
 * written or refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/samples.hpp"
#include "ravlo/authentication_system.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

namespace ravlo {
namespace {

// Fits only where nothing set lies between the two stamps in key order. A user's url, img256_url
// and inventory_pool_roles_count are written between them, as are an authentication system's
// priority and id, so cases that set those spell both stamps out.
constexpr const char* kUnsetTimes =
    R"("updated_at":"0001-01-01T00:00:00Z","created_at":"0001-01-01T00:00:00Z")";

template <class T>
std::string Encoded(const T& record) {
  // The error is read only when the check fails. The check is non-fatal because ASSERT_ macros
  // cannot be used in a function that returns a value; the empty string then fails the caller's
  // comparison as well.
  auto text = EncodeJSON(record);
  EXPECT_TRUE(text.has_value()) << text.error().text();
  return text.value_or("");
}

TEST(EncodeJSON, UserWritesOnlyWhatIsSetButAlwaysBothTimestamps) {
  User enabledOnly;
  enabledOnly.AccountEnabled = true;
  User setToEmpty;  // an any-value holding "" or false is set, not empty
  // Assigned in another order than the expected text: keys come out in the record's fixed order,
  // whatever was set first.
  setToEmpty.ImgDigest = Any("");
  setToEmpty.URL = Any(false);
  setToEmpty.Img256URL = Any(Any::Array{});
  setToEmpty.SecondaryEmail = Any(Any::Object{});
  User negative;
  // The other limit, 9223372036854775807, shows that these counts do not pass through a double,
  // which would round it up to 9223372036854775808.
  negative.ContractsCount = std::numeric_limits<std::int64_t>::min();
  negative.InventoryPoolRolesCount = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* name;
    User user;
    std::string json;
  } kCases[] = {
      {"empty", User{}, std::string("{") + kUnsetTimes + "}"},
      {"enabled only", enabledOnly,
       std::string(R"({"account_enabled":true,)") + kUnsetTimes + "}"},
      {"set to empty values", setToEmpty,
       std::string(R"({"img_digest":"","secondary_email":{},)"
                   R"("updated_at":"0001-01-01T00:00:00Z","url":false,)"
                   R"("img256_url":[],"created_at":"0001-01-01T00:00:00Z"})")},
      {"integer limits", negative,
       R"({"contracts_count":-9223372036854775808,)"
       R"("updated_at":"0001-01-01T00:00:00Z",)"
       R"("inventory_pool_roles_count":9223372036854775807,)"
       R"("created_at":"0001-01-01T00:00:00Z"})"},
      {"full", test::FullUser(), test::kFullUserJSON},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encoded(c.user), c.json);
  }
}

TEST(EncodeJSON, GroupWritesEveryField) {
  Group named;
  named.Name = "Students <2024>";
  named.OrgID = Any("org-1");
  named.ID = "g1";
  named.CountUsers = 12;
  EXPECT_EQ(Encoded(Group{}),
            R"({"name":"","org_id":null,"id":"","count_users":0})");
  EXPECT_EQ(Encoded(named),
            R"({"name":"Students \u003c2024\u003e","org_id":"org-1",)"
            R"("id":"g1","count_users":12})");
}

TEST(EncodeJSON, AuthenticationSystemOmitsEmptyFields) {
  AuthenticationSystem sparse;
  sparse.Name = "school";
  // Setting 0 and false leaves no trace in the output: for this record they count as empty, so a
  // reader cannot tell them from unset.
  sparse.Priority = 0;
  sparse.Enabled = false;
  sparse.InternalPublicKey = test::kPem;
  EXPECT_EQ(Encoded(sparse),
            std::string(R"({"name":"school","internal_public_key":)") +
                R"("-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA\n)"
                R"(-----END PUBLIC KEY-----\n",)" +
                kUnsetTimes + "}");
  EXPECT_EQ(Encoded(test::FullAuthenticationSystem()),
            test::kFullAuthenticationSystemJSON);
}

TEST(EncodeJSON, EnvelopesWriteTheirListUnderTheirKey) {
  User a, b;
  a.ID = "a";
  b.ID = "b";
  Group g;
  g.ID = "g";
  AuthenticationSystem s;
  s.ID = "s";
  EXPECT_EQ(Encoded(Users{}), R"({"users":[]})");
  EXPECT_EQ(Encoded(Users{{a, b}}), std::string(R"({"users":[{"id":"a",)") +
                                        kUnsetTimes + R"(},{"id":"b",)" +
                                        kUnsetTimes + "}]}");
  EXPECT_EQ(
      Encoded(Groups{{g}}),
      R"({"groups":[{"name":"","org_id":null,"id":"g","count_users":0}]})");
  EXPECT_EQ(Encoded(AuthenticationSystems{}),
            R"({"authentication-systems":[]})");
  EXPECT_EQ(
      Encoded(AuthenticationSystems{{s}}),
      R"({"authentication-systems":[{"updated_at":"0001-01-01T00:00:00Z",)"
      R"("id":"s","created_at":"0001-01-01T00:00:00Z"}]})");
}

TEST(EncodeJSON, TimestampOutsideYearsZeroTo9999Fails) {
  User u;
  u.CreatedAt = Timestamp::FromUnix(253402300800, 0);  // 10000-01-01
  auto text = EncodeJSON(u);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().text(),
            "json: User.created_at: timestamp year 10000 is outside 0 to 9999");
  // One bad record fails the whole list, and the error is the same as for the record alone: it
  // carries no index.
  auto list = EncodeJSON(Users{{User{}, u}});
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), text.error());

  AuthenticationSystem a;
  a.UpdatedAt = Timestamp::FromUnix(-62167219201, 0);  // year -1
  ASSERT_FALSE(EncodeJSON(a).has_value());
  // The year is judged in the stamp's own offset. Year 0 starts at -62167219200 in UTC; one second
  // before that, an offset of +1 s moves the local time to exactly 0000-01-01 00:00:00.
  a.UpdatedAt = Timestamp::FromUnix(-62167219201, 0, 1);  // year 0 there
  EXPECT_TRUE(EncodeJSON(a).has_value());
}

// Any-values are written back as they are held; numbers are doubles, written
// the shortest way that reads back the same.
TEST(EncodeJSON, AnyValuesAndNumbers) {
  // Zero loses its sign. 2^53 + 1 has no double, so that literal already ends in 992 before
  // encoding. Small values switch to an exponent between 1e-6 and 1e-7, large ones at 2^63. Object
  // members keep the order they were given in, and their keys are escaped as strings are.
  const struct {
    Any value;
    const char* json;
  } kCases[] = {
      {Any(0.0), "0"},
      {Any(-0.0), "0"},
      {Any(1.0), "1"},
      {Any(-2.5), "-2.5"},
      {Any(0.1), "0.1"},
      {Any(100.0), "100"},
      {Any(9007199254740993.0), "9007199254740992"},
      // Below 2^63 the digits still fit an int64; from there on a plain
      // integer would be refused when read back.
      {Any(9223372036854774784.0), "9223372036854775000"},
      {Any(-9223372036854774784.0), "-9223372036854775000"},
      {Any(9223372036854775808.0), "9.223372036854776e+18"},
      {Any(18446744073709551616.0), "1.8446744073709552e+19"},
      {Any(1e20), "1e+20"},
      {Any(1e21), "1e+21"},
      {Any(-1.5e300), "-1.5e+300"},
      {Any(1.7976931348623157e308), "1.7976931348623157e+308"},
      {Any(1e-6), "0.000001"},
      {Any(1.25e-6), "0.00000125"},
      {Any(1e-7), "1e-7"},
      {Any(-1.2345e-7), "-1.2345e-7"},
      {Any(1e-100), "1e-100"},
      {Any(5e-324), "5e-324"},
      {Any(true), "true"},
      {Any("a\"<\n"), R"("a\"\u003c\n")"},
      {Any(Any::Array{}), "[]"},
      {Any(Any::Object{}), "{}"},
      {Any(Any::Array{Any(), Any(1.0), Any("x"), Any(Any::Array{Any(false)})}),
       R"([null,1,"x",[false]])"},
      {Any(Any::Object{{"z", Any(1.0)},
                       {"a&", Any(Any::Object{{"", Any()}})},
                       {"m", Any(Any::Array{Any(Any::Object{})})}}),
       R"({"z":1,"a\u0026":{"":null},"m":[{}]})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    // A group is the carrier because it writes org_id even for null, so the text around the value
    // stays fixed.
    Group g;
    g.OrgID = c.value;
    EXPECT_EQ(Encoded(g), std::string(R"({"name":"","org_id":)") + c.json +
                              R"(,"id":"","count_users":0})");
  }
}

TEST(EncodeJSON, NonFiniteNumbersCannotBeWritten) {
  for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(d);
    User u;
    // The bad number sits behind a good one inside an array, so a failure within a nested value
    // has to end the whole encoding.
    u.URL = Any(Any::Array{Any(1.0), Any(d)});
    auto text = EncodeJSON(u);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().text().rfind("json: cannot encode the number ", 0),
              0u);
  }
}

// Built and taken apart by hand, one level at a time, so that neither the
// test nor the encoder recurses.
TEST(EncodeJSON, DeeplyNestedAnyValueDoesNotExhaustTheStack) {
  constexpr int kDepth = 100000;
  Any deep;
  for (int i = 0; i < kDepth; ++i) {
    Any::Array outer;  // not a braced list, which would copy
    outer.push_back(std::move(deep));
    deep = Any(std::move(outer));
  }
  Group g;
  g.OrgID = std::move(deep);
  auto text = EncodeJSON(g);
  ASSERT_TRUE(text.has_value());
  // Each level adds two brackets and the innermost value is null, 4 characters: 20 + 200000 + 4 +
  // 25 = 200049.
  EXPECT_EQ(text->size(),
            std::string(R"({"name":"","org_id":)").size() + 2 * kDepth + 4 +
                std::string(R"(,"id":"","count_users":0})").size());
  // The element is moved to inner first because it lives inside the value about to be replaced.
  // The old array then dies holding only a moved-from value, so its destruction does not recurse.
  // The loop ends at the innermost null.
  while (auto* a = std::get_if<Any::Array>(&g.OrgID.value())) {
    Any inner = std::move(a->front());
    g.OrgID = std::move(inner);
  }
}

}  // namespace
}  // namespace ravlo
