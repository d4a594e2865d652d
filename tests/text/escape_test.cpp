/*
 * Compares two percent-encoders with tables of exact outputs. They differ on a space, "+" in a
 * query but "%20" in a path segment, and PathSegment can also refuse its input.
 */
#include "internal/text/escape.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace ravlo::internal {
namespace {

TEST(QueryEscape, KeepsUnreservedAndEncodesTheRest) {
  struct Case {
    // Views rather than C strings: the row with a NUL gives its length, 2, or it would end at
    // once.
    std::string_view in, out;
  } cases[] = {
      {"ada@example.org", "ada%40example.org"},
      {"a b", "a+b"},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"+&=/?#%", "%2B%26%3D%2F%3F%23%25"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string_view("\0\n", 2), "%00%0A"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(QueryEscape(c.in), c.out);
  }
}

TEST(PathSegment, EscapesAllThatCouldLeaveTheSegment) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"f3a9-01", "f3a9-01"},
      {"!$&'()*+,;=:@-._~", "!$&'()*+,;=:@-._~"},
      {"a/b", "a%2Fb"},
      {"../admin", "..%2Fadmin"},
      {"a?b#c d%", "a%3Fb%23c%20d%25"},
      {"...", "..."},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = PathSegment(c.in);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.out);
  }
  // Dots are never escaped, so these two would still act as path steps; "..." above is an ordinary
  // name.
  EXPECT_FALSE(PathSegment(".").has_value());
  EXPECT_FALSE(PathSegment("..").has_value());
}

}  // namespace
}  // namespace ravlo::internal
