/*
 * Compares Base64 with fixed results for 6, 7, 8 and 0 bytes: padding of 0, 2, 1, 0.
 */
#include "internal/text/base64.hpp"

#include <gtest/gtest.h>

namespace ravlo::internal {
namespace {

TEST(Base64, PadsAsStandard) {
  EXPECT_EQ(Base64("Token:"), "VG9rZW46");
  EXPECT_EQ(Base64("Token:a"), "VG9rZW46YQ==");
  EXPECT_EQ(Base64("Token:ab"), "VG9rZW46YWI=");
  EXPECT_EQ(Base64(""), "");
}

}  // namespace
}  // namespace ravlo::internal
