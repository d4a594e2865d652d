/*
 * Checks how strings are quoted for JSON, running one table of inputs through both Quote, which
 * returns the text, and AppendQuoted, which adds it to an existing string. The table covers
 * escapes, valid UTF-8 at its length boundaries, and invalid bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/json_string.hpp"

namespace ravlo::internal::json {
namespace {

struct Case {
  std::string_view in;
  std::string_view out;
};

// std::string_view literals so that embedded NULs count.
using namespace std::string_view_literals;

constexpr Case kCases[] = {
    {""sv, R"("")"sv},
    {"plain text / slash"sv, R"("plain text / slash")"sv},
    {"quote \" backslash \\"sv, R"("quote \" backslash \\")"sv},
    {"\n\r\t"sv, R"("\n\r\t")"sv},
    {"\x00\x01\x08\x0c\x1f"sv, R"("\u0000\u0001\u0008\u000c\u001f")"sv},
    {"\x7f"sv, "\"\x7f\""sv},  // DEL is not a control character here
    {"<a href=\"x\">&amp;</a>"sv,
     R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"sv},
    {"\u2027\u2028\u2029\u202a"sv, "\"\u2027\\u2028\\u2029\u202a\""sv},
    {"é € 😀"sv, "\"é € 😀\""sv},
    {"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010ffff"sv,
     "\"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010ffff\""sv},
    // Each byte outside a valid sequence is one replacement.
    {"a\xff"
     "b"sv,
     R"("a\ufffdb")"sv},
    {"\x80\xbf"sv, R"("\ufffd\ufffd")"sv},
    {"\xc3"sv, R"("\ufffd")"sv},            // truncated
    {"\xc3("sv, R"("\ufffd(")"sv},          // bad continuation
    {"\xe2\x82"sv, R"("\ufffd\ufffd")"sv},  // truncated three-byte
    {"\xe2\x82\xac\xe2\x82"sv, R"("€\ufffd\ufffd")"sv},
    {"\xc0\xaf"sv, R"("\ufffd\ufffd")"sv},            // overlong "/"
    {"\xe0\x9f\xbf"sv, R"("\ufffd\ufffd\ufffd")"sv},  // overlong
    {"\xed\xa0\x80"sv, R"("\ufffd\ufffd\ufffd")"sv},  // surrogate D800
    {"\xf0\x8f\xbf\xbf"sv, R"("\ufffd\ufffd\ufffd\ufffd")"sv},  // overlong
    {"\xf4\x90\x80\x80"sv, R"("\ufffd\ufffd\ufffd\ufffd")"sv},  // > U+10FFFF
    {"\xf5\xf8\xfe"sv, R"("\ufffd\ufffd\ufffd")"sv},
    {"\xe2\x80\xa8\xe2\x80"sv, R"("\u2028\ufffd\ufffd")"sv},
};

TEST(JsonString, EscapesAsTheRecordsNeed) {
  for (const Case& c : kCases) {
    // Quoted for the trace too, so that invalid bytes stay readable in a failure.
    SCOPED_TRACE(Quote(c.in));
    EXPECT_EQ(Quote(c.in), c.out);
    // The leading x shows that AppendQuoted keeps what the string already holds.
    std::string out = "x";
    AppendQuoted(out, c.in);
    EXPECT_EQ(out, "x" + std::string(c.out));
  }
}

}  // namespace
}  // namespace ravlo::internal::json
