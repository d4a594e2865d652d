#include "provision/console.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "provision/in_process.hpp"

namespace ravlo::provision {
namespace {

using test::MemoryStream;

TEST(Console, WritesEveryTextSafeAndFlushed) {
  MemoryStream out, err;
  Console c(out.file, err.file, stdin);
  c.line("400 Bad \x1b[31mRED\x1b[0m\a");
  c.print("resp.Body \xff\r");
  EXPECT_EQ(out.text(),
            "400 Bad \\u001b[31mRED\\u001b[0m\\u0007\nresp.Body "
            "\\xff\\u000d");
  c.errorLine("2026/01/02 03:04:05 \xe2\x80\xae");
  EXPECT_EQ(err.text(), "2026/01/02 03:04:05 \\u202e\n");
  EXPECT_FALSE(c.failed());
}

// A report that cannot be written is said once on standard error; nothing
// is written after it.
TEST(Console, AFailedWriteIsToldOnceAndEndsTheOutput) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  MemoryStream err;
  Console c(full, err.file, stdin);
  c.line("morning");
  EXPECT_TRUE(c.failed());
  c.line("User ID: \"u1\"");
  c.print("resp.Body {}");
  EXPECT_TRUE(c.failed());
  EXPECT_EQ(err.text(),
            "cannot write to standard output: No space left on device\n");
  std::fclose(full);
}

TEST(ReadAnswer, TakesTheFirstWordOfTheNextLine) {
  struct Case {
    std::string in;
    std::string word;
  } cases[] = {
      {"Y\n", "Y"},
      {"  Y\r\n", "Y"},
      {"Y more words\n", "Y"},
      {"\tY", "Y"},
      {"y\n", "y"},
      {"yes\n", "yes"},
      {"\n", ""},
      {"", ""},
      {"\nY\n", ""},
      {"YY\n", "YY"},
      {"Y\rX\n", "Y"},
      // A long word is cut, never taken for a shorter answer.
      {std::string(100000, 'Y'), std::string(65, 'Y')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 20));
    std::FILE* in = c.in.empty() ? std::fopen("/dev/null", "r")
                                 : fmemopen(const_cast<char*>(c.in.data()),
                                            c.in.size(), "r");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReadAnswer(in), c.word);
    std::fclose(in);
  }
}

}  // namespace
}  // namespace ravlo::provision
