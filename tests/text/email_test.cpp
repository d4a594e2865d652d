/*
 * Runs isEmailValid over one table of accepted and refused addresses, each row traced by its
 * input.
 */
#include "internal/text/email.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ravlo::internal {
namespace {

TEST(Email, MatchesThePatternOverTheWholeText) {
  // Rows come in near pairs that fix a limit: a domain label of 63 bytes passes and one of 64
  // fails, "a@localhost" passes and "a@b." fails.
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

}  // namespace
}  // namespace ravlo::internal
