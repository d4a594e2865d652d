#include "shared/ascii.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace ravlo::internal {
namespace {

TEST(TrimmedOf, DropsOnlyTheNamedBytesAtTheEnds) {
  struct Case {
    std::string_view in, chars, out;
  } cases[] = {
      {" \ta b\t ", " \t", "a b"},
      {"\r\nvalue\r\n", " \t\r\n", "value"},
      // Bytes outside the set stay, at the ends as well as inside.
      {"\r\nvalue\r\n", " \t", "\r\nvalue\r\n"},
      {" \fx\v ", " \t\r\f\v", "x"},
      {" \fx\v ", " \t\r\n", "\fx\v"},
      {"x", " ", "x"},
      {" \t \t", " \t", ""},
      {"", " \t", ""},
      {" x ", "", " x "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(TrimmedOf(c.in, c.chars), c.out);
  }
}

}  // namespace
}  // namespace ravlo::internal
