#include "internal/text/escape.hpp"

#include <gtest/gtest.h>

#include "internal/text/base64.hpp"
#include "internal/text/email.hpp"

namespace ravlo::internal {
namespace {

TEST(QueryEscape, KeepsUnreservedAndEncodesTheRest) {
  struct Case {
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
  EXPECT_FALSE(PathSegment(".").has_value());
  EXPECT_FALSE(PathSegment("..").has_value());
}

TEST(Email, MatchesThePatternOverTheWholeText) {
  struct Case {
    std::string in;
    bool valid;
  } cases[] = {
      {"ada@example.org", true},
      {".a..b.@x", true},  // dots in the local part are not checked
      {"!#$%&'*+/=?^_`{|}~-@a-b.c", true},
      {"a@localhost", true},
      {std::string("a@") + std::string(63, 'x') + ".org", true},
      {"", false},
      {"a@b.", false},
      {"a@b..c", false},
      {"a@-b.c", false},
      {"a@b-.c", false},
      {std::string("a@") + std::string(64, 'x') + ".org", false},
      {"a @b.c", false},
      {"a@b.c ", false},
      {"a@b.c\n", false},
      {"a@b@c", false},
      {"\xc3\xa9@b.c", false},
      {"a@\xc3\xa9.c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(isEmailValid(c.in), c.valid);
  }
}

TEST(Base64, PadsAsStandard) {
  EXPECT_EQ(Base64("Token:"), "VG9rZW46");
  EXPECT_EQ(Base64("Token:a"), "VG9rZW46YQ==");
  EXPECT_EQ(Base64("Token:ab"), "VG9rZW46YWI=");
  EXPECT_EQ(Base64(""), "");
}

}  // namespace
}  // namespace ravlo::internal
