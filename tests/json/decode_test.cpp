#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "internal/json/decode_owned.hpp"
#include "internal/json/record_check.hpp"
#include "json/samples.hpp"
#include "ravlo/authentication_system.hpp"
#include "ravlo/group.hpp"
#include "ravlo/user.hpp"

namespace ravlo {
namespace {

using namespace std::string_literals;

// DecodeJSON(json, r), having checked that the operations' way of decoding
// a body they own gives the same result and leaves the same record.
template <class R>
Result<void> Decode(std::string_view json, R& r) {
  // The copy must be taken before either decode runs, since fields missing from the text keep
  // their values and both ways need the same starting record.
  R owned = r;
  std::string body(json);
  const auto viaOwned = internal::json::DecodeOwned(std::move(body), owned);
  auto result = DecodeJSON(json, r);
  // Both checks are EXPECT, not ASSERT: this function returns a value, and an ASSERT can only
  // leave a function that returns void.
  EXPECT_EQ(viaOwned, result);
  EXPECT_EQ(owned, r);
  // DecodeOwned must really take the text over. A body still holding its bytes here would mean it
  // was only read.
  EXPECT_TRUE(body.empty());
  return result;
}

// The count that CountUsers takes of `page` (checking each element, building
// none) has the outcome, text and length of the whole decode.
// The one pass is also taken in stretches short enough to cut the list
// between most elements, or at commas inside them, wherever it decides.
void ExpectCountAgrees(const std::string& page) {
  Users list;
  const auto whole = internal::json::DecodeOwned(std::string(page), list);
  internal::json::UserCount counted;
  const auto count = internal::json::DecodeOwned(std::string(page), counted);
  EXPECT_EQ(count, whole);
  EXPECT_EQ(counted.Users.size(), list.Users.size());
  for (const std::size_t stretch : {1, 9, 100, 4096}) {
    SCOPED_TRACE(stretch);
    std::string text = page;
    std::size_t n = 0;
    if (auto pass = internal::json::CountInOnePass(text, n, stretch)) {
      EXPECT_EQ(*pass, whole);
      EXPECT_EQ(n, list.Users.size());
    }
    EXPECT_EQ(text, page);
  }
}

// Whether the one pass decides `page`, in long stretches and in short ones.
bool OnePassDecides(const std::string& page) {
  std::string text = page;
  std::size_t n = 0;
  return internal::json::CountInOnePass(text, n, std::size_t{64} << 10) &&
         internal::json::CountInOnePass(text, n, 1);
}

// A user whose every kind of field holds something, to show what a decode
// keeps.
User Preset() {
  // The values differ from those of a default User, so a field that was wrongly reset shows up in
  // a comparison.
  User u;
  u.Login = "kept";
  u.ContractsCount = 9;
  u.AccountEnabled = true;
  u.ImgDigest = Any("digest");
  u.CreatedAt = Timestamp::FromUnix(1, 0);
  return u;
}

// The text to decode and the complete error text expected for it.
struct ErrorCase {
  const char* json;
  const char* error;
};

// Decodes each case into Preset(): it fails with exactly that text and
// leaves `left` behind.
void ExpectErrors(std::span<const ErrorCase> cases, const User& left) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.json);
    // A new preset for each case, so nothing stored by one case can hide a fault in the next.
    User u = Preset();
    auto r = Decode(c.json, u);
    // The ASSERT guards the error() call below, which needs a failed result. It leaves only this
    // helper: the remaining cases are skipped, while the calling test goes on.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(u, left);
  }
}

// Success for a null `error`, else failure with exactly that text.
void ExpectOutcome(const Result<void>& r, const char* error) {
  if (error == nullptr) {
    // The streamed error text is evaluated only when the check fails, so error() is not called on
    // a successful result.
    EXPECT_TRUE(r.has_value()) << r.error().text();
  } else if (r.has_value()) {
    ADD_FAILURE() << "decoded, expected " << error;
  } else {
    EXPECT_EQ(r.error().text(), error);
  }
}

TEST(DecodeJSON, TextThatIsNotJsonStoresNothing) {
  // Nearly all of these begin with a good login member or contain one before the fault. A decoder
  // that stored fields before it had checked the whole text would turn "kept" into "x" and be
  // caught by the comparison with Preset().
  const std::string kBad[] = {
      ""s,
      "   "s,
      "{"s,
      R"({"login":"x",})"s,
      R"({"login":"x"} {})"s,
      R"({"login":"x"} trailing)"s,
      R"({'login':"x"})"s,
      R"({"login":"x","id":01})"s,
      "\xef\xbb\xbf{\"login\":\"x\"}"s,              // byte-order mark
      "{\"login\":\"x\",\"id\":\"a\xff\"}"s,         // invalid UTF-8
      "{\"login\":\"x\",\"id\":\"\xed\xa0\x80\"}"s,  // encoded surrogate
      R"({"login":"x","id":"\ud800"})"s,             // lone surrogate escape
      "{\"login\":\"x\",\"id\":\"a\nb\"}"s,          // raw control character
      R"({"login":"x","url":NaN})"s,
      // Numbers the parser refuses do not make the rest of the text JSON.
      R"({"login":"x","url":1e400,})"s,
      R"({"login":"x","url":100000000000000000000} {})"s,
      R"({"login":"x","url":1e400,"id":01})"s,
      R"({"login":"x","url":1e400,"id":"a\u"})"s,
  };
  for (const std::string& text : kBad) {
    SCOPED_TRACE(text);
    User u = Preset();
    auto r = Decode(text, u);
    ASSERT_FALSE(r.has_value());
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // "json: ". The rest of the message is left open.
    EXPECT_EQ(r.error().text().rfind("json: ", 0), 0u);
    EXPECT_EQ(u, Preset());
  }
}

// A top-level null succeeds and changes nothing, as {} does. An array is refused even when it
// holds one usable record.
TEST(DecodeJSON, TopLevelMustBeAnObjectOrNull) {
  const struct {
    const char* json;
    const char* error;  // nullptr: success
  } kCases[] = {
      {"null", nullptr},
      {" {} ", nullptr},
      {"[]", "json: cannot decode array into User"},
      {R"([{"login":"x"}])", "json: cannot decode array into User"},
      {R"("x")", "json: cannot decode string into User"},
      {"1", "json: cannot decode number into User"},
      {"true", "json: cannot decode boolean into User"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    User u = Preset();
    ExpectOutcome(Decode(c.json, u), c.error);
    // Holds for success and failure alike: none of these texts may touch the record.
    EXPECT_EQ(u, Preset());
  }
  // The error names the type being decoded into, so a list type reports itself and not its element
  // type.
  Users list;
  EXPECT_EQ(Decode("[]", list).error().text(),
            "json: cannot decode array into Users");
}

TEST(DecodeJSON, KeysMatchExactlyElseIgnoringAsciiCaseAndApplyInOrder) {
  const struct {
    const char* json;
    const char* name;
  } kCases[] = {
      {R"({"name":"a"})", "a"},
      {R"({"Name":"b","name":"a"})", "a"},
      {R"({"name":"a","Name":"b"})", "b"},  // both are the field; later wins
      {R"({"NAME":"c"})", "c"},
      {R"({"nAmE":"d","other":"x","count_users":1})", "d"},
      {R"({"name":"a","name":"e"})", "e"},
      {R"({"name ":"x"})", "preset"},
      {R"({"nam":"x","names":"y","_name":"z"})", "preset"},
      {R"({"n\u0061me":"escaped"})", "escaped"},
      {"{\"na\xc3\xa9\":\"x\"}", "preset"},
      {R"({"\u212Aame":"x"})", "preset"},  // only ASCII letters fold
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    Group g;
    g.Name = "preset";
    auto r = Decode(c.json, g);
    EXPECT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(g.Name, c.name);
  }
  // Letter case is ignored around digits and underscores too, and for text, any-value, flag and
  // integer fields alike.
  User u;
  ASSERT_TRUE(Decode(R"({"ID":"i","Img32_URL":"s","IMG256_URL":"a",)"
                     R"("Account_Enabled":true,"CONTRACTS_COUNT":4})",
                     u));
  EXPECT_EQ(u.ID, "i");
  EXPECT_EQ(u.Img32URL, "s");
  EXPECT_EQ(u.Img256URL, Any("a"));
  EXPECT_TRUE(u.AccountEnabled);
  EXPECT_EQ(u.ContractsCount, 4);
}

// An unknown key is skipped together with its whole value, here an object holding an array, and is
// no error.
TEST(DecodeJSON, FieldsTheTextLeavesOutKeepTheirValues) {
  User u = Preset();
  ASSERT_TRUE(Decode(R"({"id":"new","unknown":{"deep":[1,2]}})", u));
  User want = Preset();
  want.ID = "new";
  EXPECT_EQ(u, want);
}

// Null has two meanings by kind of field. Text, integer, flag and timestamp fields ignore it and
// keep what they held, whereas an any value takes it as its new, empty value and a list is
// cleared.
TEST(DecodeJSON, NullKeepsScalarsAndEmptiesAnyValuesAndLists) {
  User u = Preset();
  ASSERT_TRUE(Decode(R"({"login":null,"contracts_count":null,)"
                     R"("account_enabled":null,"created_at":null,)"
                     R"("img_digest":null})",
                     u));
  User want = Preset();
  want.ImgDigest = Any();
  EXPECT_EQ(u, want);

  // The list starts with one record so that the clearing can be seen. With an empty list the check
  // would pass even if null were ignored.
  Users list{{Preset()}};
  ASSERT_TRUE(Decode(R"({"users":null})", list));
  EXPECT_TRUE(list.Users.empty());

  Group g;
  g.OrgID = Any("org");
  ASSERT_TRUE(Decode(R"({"org_id":null})", g));
  EXPECT_FALSE(g.OrgID.has_value());
}

TEST(DecodeJSON, WrongKindIsSkippedAndTheFirstIsReported) {
  // An integer field goes by how the number is written, not by its value: 1.0 and 1e2 are whole
  // numbers but are refused for their fraction or exponent. 9223372036854775808 is one more than
  // the largest signed 64-bit value. The last case shows that the message uses the field's own
  // key, contracts_count, not the spelling found in the text.
  constexpr ErrorCase kCases[] = {
      {R"({"login":5})", "json: cannot decode number into User.login (text)"},
      {R"({"login":{}})", "json: cannot decode object into User.login (text)"},
      {R"({"login":["x"]})",
       "json: cannot decode array into User.login (text)"},
      {R"({"login":true})",
       "json: cannot decode boolean into User.login (text)"},
      {R"({"is_admin":"true"})",
       "json: cannot decode string into User.is_admin (flag)"},
      {R"({"is_admin":1})",
       "json: cannot decode number into User.is_admin (flag)"},
      {R"({"contracts_count":"7"})",
       "json: cannot decode string into User.contracts_count (integer)"},
      {R"({"contracts_count":1.0})",
       "json: cannot decode number into User.contracts_count (integer)"},
      {R"({"contracts_count":1e2})",
       "json: cannot decode number into User.contracts_count (integer)"},
      {R"({"contracts_count":-0.0})",
       "json: cannot decode number into User.contracts_count (integer)"},
      {R"({"contracts_count":9223372036854775808})",
       "json: cannot decode number into User.contracts_count (integer)"},
      {R"({"CONTRACTS_COUNT":false})",
       "json: cannot decode boolean into User.contracts_count (integer)"},
  };
  ExpectErrors(kCases, Preset());

  // Decoding goes on after a mismatch; only the first is reported.
  User u = Preset();
  // Two mismatches with good members after each. The string "7" is met first and is the one
  // reported; the number for is_admin comes second and is dropped silently. Login, id and the
  // timestamp are still stored.
  auto r = Decode(R"({"contracts_count":"7","login":"x","is_admin":1,)"
                  R"("id":"y","updated_at":"2023-11-14T22:13:20Z"})",
                  u);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "json: cannot decode string into User.contracts_count (integer)");
  EXPECT_EQ(u.Login, "x");
  EXPECT_EQ(u.ID, "y");
  // A mismatched field keeps its earlier value, here the 9 from Preset(), and is not reset to
  // zero.
  EXPECT_EQ(u.ContractsCount, 9);
  EXPECT_FALSE(u.IsAdmin);
  EXPECT_EQ(u.UpdatedAt, Timestamp::FromUnix(1700000000, 0));
}

TEST(DecodeJSON, IntegersCoverTheWholeSignedRange) {
  const struct {
    const char* json;
    std::int64_t value;
  } kCases[] = {
      {R"({"contracts_count":0})", 0},
      {R"({"contracts_count":-0})", 0},
      {R"({"contracts_count":9223372036854775807})", INT64_MAX},
      {R"({"contracts_count":-9223372036854775808})", INT64_MIN},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    User u = Preset();
    ASSERT_TRUE(Decode(c.json, u));
    EXPECT_EQ(u.ContractsCount, c.value);
  }
}

TEST(DecodeJSON, TimestampsAreRfc3339Strings) {
  User u;
  ASSERT_TRUE(Decode(R"({"updated_at":"2023-11-14T23:13:20.1+01:00",)"
                     R"("created_at":"0001-01-01T00:00:00Z"})",
                     u));
  // 23:13:20 at one hour east of UTC is 22:13:20 UTC, which is 1700000000 seconds. The .1 becomes
  // 100000000 nanoseconds, and the offset is kept as 3600 seconds.
  EXPECT_EQ(u.UpdatedAt, Timestamp::FromUnix(1700000000, 100000000, 3600));
  // The first instant of year 1 in UTC is the zero timestamp, so it must read back as zero and not
  // merely as a very early date.
  EXPECT_TRUE(u.CreatedAt.isZero());
}

// A timestamp that does not parse stops the decode where it stands and is
// the error, even after an earlier mismatch.
TEST(DecodeJSON, BadTimestampStopsAndKeepsWhatCameBefore) {
  // Each text has an "id" after the timestamp to show that decoding stopped. In the second,
  // is_admin has already mismatched, yet the timestamp is what gets reported; 2023 is no leap
  // year, so 29 February is out of range. The last value is 41 characters long, and the message
  // quotes the first 40 followed by "...".
  constexpr ErrorCase kCases[] = {
      {R"({"login":"a","updated_at":"yesterday","id":"b"})",
       R"(json: cannot decode "yesterday" into User.updated_at (timestamp): )"
       "invalid RFC 3339 timestamp: not of the form YYYY-MM-DDThh:mm:ss"},
      {R"({"login":"a","is_admin":0,"updated_at":"2023-02-29T00:00:00Z",)"
       R"("id":"b"})",
       R"(json: cannot decode "2023-02-29T00:00:00Z" into User.updated_at )"
       "(timestamp): invalid RFC 3339 timestamp: day out of range"},
      {R"({"login":"a","updated_at":1700000000,"id":"b"})",
       "json: cannot decode number into User.updated_at (timestamp)"},
      {R"({"login":"a","Updated_At":{},"id":"b"})",
       "json: cannot decode object into User.updated_at (timestamp)"},
      {R"({"login":"a","updated_at":"2023-11-14T22:13:20Z and then a long )"
       R"(tail","id":"b"})",
       R"(json: cannot decode "2023-11-14T22:13:20Z and then a long tai..." )"
       "into User.updated_at (timestamp): invalid RFC 3339 timestamp: extra "
       "text after the zone offset"},
  };
  // Only the login before the timestamp is stored. The timestamp field keeps its old value, and
  // the id after it is never reached.
  User left = Preset();
  left.Login = "a";
  ExpectErrors(kCases, left);
}

TEST(DecodeJSON, ListsDecodeElementByElement) {
  // Three filled records are there beforehand, so an element decoded over an old one, instead of
  // into an empty one, would still show "kept" as its login.
  Users list{{Preset(), Preset(), Preset()}};
  ASSERT_TRUE(
      Decode(R"({"users":[{"id":"1"},{"ID":"2","contracts_count":null},null]})",
             list));
  ASSERT_EQ(list.Users.size(), 3u);
  EXPECT_EQ(list.Users[0].ID, "1");
  EXPECT_EQ(list.Users[0].Login, "");  // each element starts empty
  EXPECT_EQ(list.Users[1].ID, "2");
  // A null element still takes its place in the list, as an empty record.
  EXPECT_EQ(list.Users[2], User{});

  // The string in the middle leaves an empty record, so later elements keep their positions. The
  // is_admin mismatch in the third is the second fault and goes unreported.
  auto r =
      Decode(R"({"users":[{"id":"1"},"x",{"id":"3","is_admin":2}]})", list);
  EXPECT_EQ(r.error().text(),
            "json: cannot decode string into Users.users (User)");
  ASSERT_EQ(list.Users.size(), 3u);
  EXPECT_EQ(list.Users[1], User{});
  EXPECT_EQ(list.Users[2].ID, "3");

  // A fault inside an element is reported against the element's type and field, with no index or
  // list name.
  r = Decode(R"({"users":[{"contracts_count":true}]})", list);
  EXPECT_EQ(r.error().text(),
            "json: cannot decode boolean into User.contracts_count (integer)");

  list = Users{{Preset()}};
  r = Decode(R"({"users":{"id":"1"}})", list);
  EXPECT_EQ(r.error().text(),
            "json: cannot decode object into Users.users (list)");
  // A value that is not an array leaves the old list untouched, in contrast to null, which empties
  // it.
  EXPECT_EQ(list.Users, std::vector<User>{Preset()});

  // The bad timestamp ends the whole list, not just its record. The second record stays with the
  // id read before it, its login is never read, and the third record is not added.
  r = Decode(R"({"users":[{"id":"1"},{"id":"2","created_at":"x",)"
             R"("login":"l"},{"id":"3"}]})",
             list);
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(list.Users.size(), 2u);
  EXPECT_EQ(list.Users[1].ID, "2");
  EXPECT_EQ(list.Users[1].Login, "");

  Users fresh;  // an answer without the list's key leaves it empty
  ASSERT_TRUE(Decode(R"({"error":"not found"})", fresh));
  EXPECT_TRUE(fresh.Users.empty());

  Groups groups;
  ASSERT_TRUE(Decode(R"({"groups":[{"name":"Students","org_id":"o",)"
                     R"("id":"g","count_users":3}]})",
                     groups));
  ASSERT_EQ(groups.Groups.size(), 1u);
  EXPECT_EQ(groups.Groups[0], (Group{"Students", Any("o"), "g", 3}));
  // A list envelope read as one record shares none of its keys.
  AuthenticationSystem one = test::FullAuthenticationSystem();
  // The only key here belongs to the list type and is unknown to a single record, so the decode
  // succeeds and the record stays as it was.
  ASSERT_TRUE(Decode(R"({"authentication-systems":[{"id":"x"}]})", one));
  EXPECT_EQ(one, test::FullAuthenticationSystem());
}

// The records of a list are matched against the keys of the record before
// them; whatever that taught, each decodes as it would alone.
TEST(DecodeJSON, ListElementsDecodeAsTheyWouldAlone) {
  const std::string kElements[] = {
      R"({"url":1,"id":"a","login":"l","zzz":0,"firstname":"f"})",
      // the same order
      R"({"url":2,"id":"b","login":"m","zzz":0,"firstname":"g"})",
      // other letter case at the places learnt, then the exact keys later
      R"({"URL":3,"Id":"c","LOGIN":"n","zzz":0,"firstName":"h","id":"C"})",
      // keys moved: a known key where an unknown one was, and back
      R"({"id":"d","url":4,"firstname":"i","login":"o"})",
      R"({"zzz":"x","url":5,"id":"e","login":"p","firstname":"j"})",
      // a repeated key, the later winning, and keys of the same length
      R"({"url":6,"id":"f","id":"F","zip":"z","ids":"?","iD":"G"})",
      // fewer keys, then more than were ever learnt
      R"({"url":7})",
      R"({"created_at":"2023-11-14T22:13:20Z","url":8,"id":"g","login":"q",)"
      R"("firstname":"k","lastname":"r","email":"e@x","city":"c"})",
      R"({"login":"s","login":5,"contracts_count":1.5,"url":null})",
  };
  std::string page = R"({"users":[)";
  // The comma goes before each element but the first, since a trailing one would make the whole
  // page invalid.
  for (std::size_t i = 0; i < std::size(kElements); ++i) {
    page += (i > 0 ? "," : "") + kElements[i];
  }
  page += "]}";
  Users list;
  // All elements up to the last decode without a mismatch. The last one stores "s", then meets the
  // number 5 for the same field, which is the first fault on the page; its 1.5 for an integer
  // field is the second.
  const auto r = Decode(page, list);
  EXPECT_EQ(r.error().text(),
            "json: cannot decode number into User.login (text)");
  ASSERT_EQ(list.Users.size(), std::size(kElements));
  for (std::size_t i = 0; i < std::size(kElements); ++i) {
    SCOPED_TRACE(kElements[i]);
    // The reference is a decode of the same element by itself, with no record before it. Its
    // result is ignored because the last element fails by design, but the fields it leaves must
    // still agree.
    User alone;
    (void)Decode(kElements[i], alone);
    EXPECT_EQ(list.Users[i], alone);
  }
  // The third element has "Id":"c" and later "id":"C", so the later one must win even though the
  // first stands where the previous records had their id.
  EXPECT_EQ(list.Users[2].ID, "C");
  // Three spellings of the key give "f", "F" and "G" in turn, and the last one stays.
  EXPECT_EQ(list.Users[5].ID, "G");
}

TEST(DecodeJSON, AnyValuesAreOwningCopies) {
  // Twenty members k0 to k19, then k5 and k0 once more. Each loop pass ends with a comma, which
  // the appended tail needs before its first key.
  std::string manyKeys = "{";
  for (int i = 0; i < 20; ++i) {
    manyKeys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  manyKeys += R"("k5":"last","k0":null})";
  Any::Object many;
  for (int i = 0; i < 20; ++i) {
    many.emplace_back("k" + std::to_string(i), Any(static_cast<double>(i)));
  }
  // A repeated key replaces the value at its first position and adds no second entry, so the
  // expected object still has 20 members in their first order, with new values at places 5 and 0.
  many[5].second = Any("last");
  many[0].second = Any();

  const struct {
    std::string json;
    Any value;
  } kCases[] = {
      {R"("s\u00e9\ud83d\ude00\u0000")", Any("s\u00e9\U0001F600\0"s)},
      {"true", Any(true)},
      {"0", Any(0.0)},
      {"-12", Any(-12.0)},
      {"1.5e2", Any(150.0)},
      {"12345678901234567890", Any(12345678901234567890.0)},
      {"[]", Any(Any::Array{})},
      {"{}", Any(Any::Object{})},
      {R"([1,"x",null,[false],{"a":[]}])",
       Any(Any::Array{Any(1.0), Any("x"), Any(), Any(Any::Array{Any(false)}),
                      Any(Any::Object{{"a", Any(Any::Array{})}})})},
      {R"({"b":1,"a":[true],"b":2,"":null})",
       Any(Any::Object{
           {"b", Any(2.0)}, {"a", Any(Any::Array{Any(true)})}, {"", Any()}})},
      {manyKeys, Any(many)},
  };
  // Each value is decoded through the url field, as an any value cannot be the top level here.
  // Numbers arrive as doubles, an escaped zero character stays inside the text, and an empty key
  // is an ordinary key.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    User u;
    ASSERT_TRUE(Decode(R"({"url":)" + c.json + "}", u));
    EXPECT_EQ(u.URL, c.value);
  }
}

// Integers beyond 64 bits and magnitudes beyond the double range are JSON
// that the parser refuses; they cost only the field that holds them.
TEST(DecodeJSON, NumbersBeyondTheParsersRangeCostOnlyTheirField) {
  // k101 is 1e100 written out in 101 digits, too long for a 64-bit integer but well within a
  // double. k400 is 1e400 written out, beyond the largest double of about 1.8e308.
  const std::string k101 = "1" + std::string(100, '0');
  const std::string k400 = "1" + std::string(400, '0');
  constexpr const char* kAnyError =
      "json: cannot decode number beyond the double range into User.url "
      "(any value)";
  // What matters is the size of the number and the field it lands in. 1e20 is accepted by an any
  // value but not by an integer field, and 1e-400 is no error, as it rounds to zero. One number
  // too large anywhere inside an any value costs that whole value, while under an unknown key it
  // costs nothing.
  const struct {
    std::string json;
    const char* error;  // nullptr: success
    Any url;
  } kCases[] = {
      {R"({"url":100000000000000000000})", nullptr, Any(1e20)},
      {R"({"url":-9223372036854775809})", nullptr, Any(-9223372036854775809.0)},
      {R"({"url":18446744073709551616})", nullptr, Any(0x1p64)},
      {R"({"url":[)" + k101 + ",1e-400,-1e-400]}", nullptr,
       Any(Any::Array{Any(1e100), Any(0.0), Any(-0.0)})},
      {R"({"url":{"a":)" + k101 + "}}", nullptr,
       Any(Any::Object{{"a", Any(1e100)}})},
      // The largest finite magnitude, beside a number beyond it or not.
      {R"({"url":[1.7976931348623157e308,-1.7976931348623157e308]})", nullptr,
       Any(Any::Array{Any(1.7976931348623157e308),
                      Any(-1.7976931348623157e308)})},
      {R"({"url":1.7976931348623157e308,"id":1e400})",
       "json: cannot decode number into User.id (text)",
       Any(1.7976931348623157e308)},
      // The marker for 1e400 is a number the text does not hold.
      {R"({"url":[1e308,-9e307,8E+307],"id":1e400})",
       "json: cannot decode number into User.id (text)",
       Any(Any::Array{Any(1e308), Any(-9e307), Any(8e307)})},
      {R"({"url":[1e308,-1e400,9e307]})", kAnyError, Any("kept")},
      {R"({"url":1e400})", kAnyError, Any("kept")},
      {R"({"url":-1e400,"login":"x"})", kAnyError, Any("kept")},
      {R"({"url":[1,{"a":)" + k400 + "}]}", kAnyError, Any("kept")},
      {R"({"contracts_count":100000000000000000000,"url":1})",
       "json: cannot decode number into User.contracts_count (integer)",
       Any(1.0)},
      {R"({"contracts_count":1e400,"url":1})",
       "json: cannot decode number into User.contracts_count (integer)",
       Any(1.0)},
      {R"({"is_admin":)" + k400 + R"(,"url":2})",
       "json: cannot decode number into User.is_admin (flag)", Any(2.0)},
      {R"({"unknown":[1e400,)" + k400 + "," + k101 + R"(],"url":3})", nullptr,
       Any(3.0)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.json);
    User u = Preset();
    // Set so that a refused value can be told from an emptied one: after an error for url the
    // field must still say "kept".
    u.URL = Any("kept");
    ExpectOutcome(Decode(c.json, u), c.error);
    EXPECT_EQ(u.URL, c.url);
  }

  // Strings that look like such numbers stay as they were sent, and the
  // rest of the record is decoded.
  User u = Preset();
  // Only the bare 1e400 is a number; the others stand inside strings, one of them between escaped
  // quotes. Changing the text of such a string would show in the fields below.
  auto r = Decode(R"({"login":"1e400","id":"100000000000000000000",)"
                  R"("city":"\" 1e400 \\","url":1e400,"zip":" 1e400"})",
                  u);
  EXPECT_EQ(r.error().text(), kAnyError);
  EXPECT_EQ(u.Login, "1e400");
  EXPECT_EQ(u.ID, "100000000000000000000");
  EXPECT_EQ(u.City, "\" 1e400 \\");
  EXPECT_EQ(u.Zip, " 1e400");
  EXPECT_EQ(u.ImgDigest, Any("digest"));

  // A text that holds every number that could stand for 1e400 (nine of each
  // power of ten from 1e305 to 1e307, and 1e308) stays refused as a whole.
  std::string all = R"({"url":[1e308)";
  // Adds 1e305 to 9e307, which is 27 numbers, to the 1e308 already in the text.
  for (int e = 305; e <= 307; ++e) {
    for (int d = 1; d <= 9; ++d) {
      all += "," + std::to_string(d) + "e" + std::to_string(e);
    }
  }
  u = Preset();
  r = Decode(all + R"(],"id":1e400})", u);
  // Here the error is the parser's own and nothing is stored, not even a mismatch for the id field
  // alone.
  EXPECT_EQ(r.error().text(), "json: Problem while parsing a number");
  EXPECT_EQ(u, Preset());
  // The same numbers without the 1e400 decode normally, so the refusal above came from that one
  // number and not from its neighbours.
  ASSERT_TRUE(Decode(all + "]}", u));

  // A page made of such numbers is rewritten at about its own size.
  std::string many = R"({"users":[{"id":"a","n":[)";
  // Odd turns add 6 characters and even turns 9, so 200000 numbers make about 1.5 MB. They sit
  // under an unknown key, so the page must decode without an error.
  for (int i = 0; i < 200000; ++i) many += i % 2 ? "1e400," : "-1e99999,";
  many += R"(1]}]})";
  Users list;
  ASSERT_TRUE(Decode(many, list));
  EXPECT_EQ(list.Users.at(0).ID, "a");

  // A timestamp field stops the decode there, as for any other number.
  u = Preset();
  // The login before the timestamp is stored and the id after it is not. Had this been an ordinary
  // mismatch, id would read "y".
  r = Decode(R"({"login":"x","created_at":1e400,"id":"y"})", u);
  EXPECT_EQ(r.error().text(),
            "json: cannot decode number into User.created_at (timestamp)");
  EXPECT_EQ(u.Login, "x");
  EXPECT_EQ(u.ID, "");
}

TEST(DecodeJSON, TextsKeepTheirBytes) {
  User u;
  ASSERT_TRUE(Decode(R"({"login":"a\"\\\/\b\f\n\r\t\u0001\u00e9\u2028",)"
                     "\"city\":\"Z\xc3\xbcrich \xf0\x9f\x98\x80\"}",
                     u));
  // Each escape becomes the character it stands for, and characters sent as raw UTF-8 pass through
  // with their bytes unchanged.
  EXPECT_EQ(u.Login, "a\"\\/\b\f\n\r\t\x01\u00e9\u2028");
  EXPECT_EQ(u.City, "Z\u00fcrich \U0001F600");

  // Every length around the ways a text is copied, into a field that held
  // nothing, less or more.
  for (std::size_t size = 0; size <= 40; ++size) {
    // The letter changes with the length, so bytes left over from a text of another size would not
    // match by chance.
    const std::string text(size, static_cast<char>('a' + size % 26));
    for (const std::size_t before : {0, 5, 20, 60}) {
      SCOPED_TRACE(std::to_string(size) + " after " + std::to_string(before));
      User v;
      // The old content is a different character from the new text. If a short text replaced 60
      // dashes without cutting the field to size, the leftover dashes would make the comparison
      // fail.
      v.Login = std::string(before, '-');
      ASSERT_TRUE(
          Decode(R"({"login":")" + text + R"(","url":")" + text + R"("})", v));
      EXPECT_EQ(v.Login, text);
      EXPECT_EQ(v.URL, Any(text));
    }
  }
}

// Wraps `inner` in `depth` arrays: Nested(2, "1") is [[1]]. A depth of 0 gives `inner` alone.
std::string Nested(int depth, std::string_view inner) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(inner) + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(DecodeJSON, NestingBeyondTheParserLimitFailsCleanly) {
  User u = Preset();
  // 100000 levels must come back as an ordinary error, with the record unchanged, and not exhaust
  // the stack.
  auto r = Decode(R"({"url":)" + Nested(100000, "1") + "}", u);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(u, Preset());

  // Up to the limit, the value is copied whole.
  ASSERT_TRUE(Decode(R"({"url":)" + Nested(1000, "1") + "}", u));
  int depth = 0;
  const Any* at = &u.URL;
  // Walks down one array at a time until the value is no longer an array. The size check comes
  // before front(), which must not be called on an empty array, and also proves that no level
  // gained or lost an element.
  while (const auto* a = std::get_if<Any::Array>(&at->value())) {
    ASSERT_EQ(a->size(), 1u);
    at = &a->front();
    ++depth;
  }
  EXPECT_EQ(depth, 1000);
  EXPECT_EQ(*at, Any(1.0));
}

// A large list is parsed an element at a time; whatever its text, the
// outcome and the records left are those of a parse of the whole (Decode
// compares the two), and a list that decodes holds each element as it would
// decode alone.
TEST(DecodeJSON, LargeListsDecodeAsAWholeParseWould) {
  // The filler makes each page large; the records that matter to a case go before or after it.
  // Each filler record is valid and has its own id, login and email, so records swapped or dropped
  // would be noticed.
  std::vector<std::string> filler;
  for (int i = 0; i < 700; ++i) {  // some 80 KB
    const std::string n = std::to_string(i);
    filler.push_back(
        R"({"id":"f)" + n + R"(","login":"user)" + n + R"(","email":"u)" + n +
        R"(@x.example",)" +
        R"("created_at":"2024-06-01T00:00:00Z","url":{"a":[1,2]}})");
  }
  // Keys long enough that a record's copies outgrow what a list learns, in
  // an order that changes from one record to the next.
  std::string longKeys[3];
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 30; ++k) {
      // Turns the key order by 7 places for each record: the first starts at key 0, the second at
      // key 7 and the third at key 14, each wrapping round after 29. With 90 letters and a number
      // per key, one record comes to nearly 3 KB.
      const int at = (k + 7 * i) % 30;
      longKeys[i] +=
          (k ? "," : "") + ("\""s + std::string(90, 'k') + std::to_string(at) +
                            "\":" + std::to_string(at));
    }
    longKeys[i] = "{" + longKeys[i] + R"(,"id":"long)" + std::to_string(i) +
                  R"(","login":"l"})";
  }
  // A page is `open`, then the elements joined by `separator`, then `close`. Keeping the pieces
  // apart lets a case put its fault in the envelope, between the elements or inside one of them.
  struct Case {
    const char* name;
    std::string open;
    std::vector<std::string> first;  // before the filler
    std::vector<std::string> last;   // after it
    std::string close;
    std::string separator;
    bool decodes;
    std::size_t kept;  // records left when it does not decode
  };
  // The id is read before the timestamp fails, so this record stays in the list and counts towards
  // `kept`.
  const std::string bad = R"({"id":"t","created_at":"x"})";
  // `kept` follows from where decoding ends. Plain mismatches do not stop it, so null, a text, 700
  // fillers and one more record leave 703. A bad timestamp as the second element leaves 2. A text
  // refused as a whole leaves 1, the preset record put there beforehand. For the nesting limit,
  // 1022 arrays inside a record, a list and the envelope make 1025 levels.
  const Case kCases[] = {
      {"whitespace between every token",
       " \n{ \"users\" :\t[ ",
       {R"({ "id" : "a" , "login" : "b" })"},
       {},
       " ] }\r\n",
       " ,\n",
       true,
       0},
      {"texts holding brackets, commas and escapes",
       R"({"users":[)",
       {R"({"login":"a\"],{\\","firstname":"\\\\","lastname":"[{\"}"})",
        R"({"id":"\u005d,\"","url":"]}"})"},
       {},
       "]}",
       ",",
       true,
       0},
      {"null and a text among the records",
       R"({"users":[)",
       {"null", R"("x")"},
       {R"({"is_admin":2})"},
       "]}",
       ",",
       false,
       703},
      {"keys of one length taking turns at one place",
       R"({"users":[)",
       {R"({"id":"1","login":"x"})", R"({"id":"1","email":"x"})",
        R"({"id":"1","login":"x"})"},
       {},
       "]}",
       ",",
       true,
       0},
      {"keys longer than a list learns",
       R"({"users":[)",
       {longKeys[0], longKeys[1]},
       {longKeys[2], longKeys[0]},
       "]}",
       ",",
       true,
       0},
      {"a bad timestamp keeps the records up to it",
       R"({"users":[)",
       {R"({"id":"a"})", bad, R"({"contracts_count":"x"})"},
       {},
       "]}",
       ",",
       false,
       2},
      {"a bad timestamp, then text that is not JSON",
       R"({"users":[)",
       {bad},
       {R"({"id":})"},
       "]}",
       ",",
       false,
       1},
      {"the last element not JSON",
       R"({"users":[)",
       {},
       {R"({"id":"z")"},
       "]}",
       ",",
       false,
       1},
      {"a comma too many", R"({"users":[)", {}, {""}, "]}", ",", false, 1},
      {"an element that is two values",
       R"({"users":[)",
       {R"({} {})"},
       {},
       "]}",
       ",",
       false,
       1},
      {"a number beyond the double range",
       R"({"users":[)",
       {},
       {R"({"url":1e400,"id":"w"})"},
       "]}",
       ",",
       false,
       701},
      {"nesting deeper than any record",
       R"({"users":[)",
       {},
       {R"({"url":)" + Nested(200, "1") + "}"},
       "]}",
       ",",
       true,
       0},
      {"nesting past the parser's limit",
       R"({"users":[)",
       {},
       {R"({"url":)" + Nested(1022, "1") + "}"},
       "]}",
       ",",
       false,
       1},
      {"other keys around the list",
       R"({"total":1,"users":[)",
       {},
       {},
       R"(],"page":1})",
       ",",
       true,
       0},
      {"the key in other letter case",
       R"({"Users":[)",
       {},
       {},
       "]}",
       ",",
       true,
       0},
      {"the key twice",
       R"({"users":[{"id":"0"}],"users":[)",
       {},
       {},
       "]}",
       ",",
       true,
       0},
      {"text after the envelope",
       R"({"users":[)",
       {},
       {},
       "]}x",
       ",",
       false,
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Order matters: `first` puts the special records before the filler and `last` after it, so
    // that a fault is met either early or only once 700 records have been decoded.
    std::vector<std::string> elements = c.first;
    elements.insert(elements.end(), filler.begin(), filler.end());
    elements.insert(elements.end(), c.last.begin(), c.last.end());
    std::string page = c.open;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      // An empty string as an element leaves just its separator behind, which is how the case with
      // a comma too many gets its stray comma.
      page += (i ? c.separator : "") + elements[i];
    }
    page += c.close;
    // Guards the test itself. If the filler shrank to 65536 bytes or less, the pages might stop
    // being the large lists this test is about, and it would pass without checking them.
    ASSERT_GT(page.size(), std::size_t{64} << 10);
    ExpectCountAgrees(page);
    // One record is there from the start, which shows whether a refused page left the old list
    // alone.
    Users list{{Preset()}};
    const auto r = Decode(page, list);
    EXPECT_EQ(r.has_value(), c.decodes) << (r ? "" : r.error().text());
    if (!c.decodes) {
      EXPECT_EQ(list.Users.size(), c.kept);
      // The comparison below needs a full list whose elements each decode alone, which holds only
      // for pages that decode.
      continue;
    }
    // In the case with the key twice this also shows that the second list replaces the first: the
    // count is the 700 fillers, without the record from the earlier list.
    ASSERT_EQ(list.Users.size(), elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      User alone;
      // A null element also passes through here: alone it decodes successfully and leaves an empty
      // User, just as it does in the list.
      ASSERT_TRUE(Decode(elements[i], alone)) << elements[i];
      EXPECT_EQ(list.Users[i], alone) << elements[i];
    }
  }
}

TEST(DecodeJSON, ACountChecksEveryElementAsTheDecodeDoes) {
  const std::string kPages[] = {
      R"({"users":[{"id":"a"},null,{"email":"b"}]})"s,
      R"({"users":[{"id":1},{"is_admin":"x"},{"contracts_count":1.5}]})"s,
      R"({"users":[{"id":"a"},{"created_at":"x"},{"id":2}]})"s,
      R"({"users":[{"updated_at":5},{"id":"b"}]})"s,
      R"({"users":[{"url":[1,{"a":1e400}]},{"id":"b"}]})"s,
      R"({"users":[{"img_digest":1e400,"id":3}]})"s,
      R"({"users":[{"ID":"a","Id":4}],"USERS":[{},{},{}]})"s,
      R"({"users":["x",7,{"settings":{"a":[null,true]}}]})"s,
      R"({"users":{"id":"a"}})"s,
      R"({"users":null})"s,
      "null"s,
      "[]"s,
      R"({"users":[{"id":"a"}]} x)"s,
      // Other keys that begin as the list's does.
      R"({"users ":[6]})"s,
      R"({"usersx":[{}]})"s,
      "{\"users\n\":[{},null]}"s,
      R"({"user":[{},null]})"s,
      // Where a stretch may end: commas between braces inside texts and
      // values, and between records with whitespace about them.
      R"({"users":[{"id":"},{"},{"url":[{},{"a":"},{"}]},{}]})"s,
      R"({"users":[{"url":{"a":{}},"id":"b"} ,
 {"settings":"x"}	,	{}]})"s,
      R"({"users":[{"id":"a"},{"url":[{},{"b":1}],"is_admin":"x"},{"id":3}]})"s,
      R"({"users":[{"id":2},{},{},{"created_at":"2024-01-01"},{},{"id":3}]})"s,
      R"({"users":[{},{},{},{"url":[{},{"x":01}]},{}]})"s,
      R"({"users":[{},{},{"id":"a"},{"id":"b\u00"},{}]})"s,
      R"({"users":[{},{}],{}]})"s,
      R"({"users":[{},{},]})"s,
      R"({"users":[{},{}})"s,
      R"({"users":[{},{}]]})"s,
      R"({"users":[{},{"a":1}}]})"s,
      // Stray tokens after a value, up to a brace that would end a skip.
      R"({"users":["zzz":0,"id":"C"},{"id":"d"}]})"s,
      R"({"users":[7:0,"id":"C"},{"id":"d"}]})"s,
      R"({"users":[{"login":"a":1,"x":2},{"id":"d"}]})"s,
      R"({"users":[{"contracts_count":1 2},{"id":"d"}]})"s,
      R"({"users":[{"url":true "x"},{"id":"d"}]})"s,
      // Keys escaped, in other letter case, unknown, repeated, long.
      R"({"users":[{"\u0069d":1},{"ID":"a","Id":2},{"login":"a","login":3}]})"s,
      R"({"users":[{"a_key_longer_than_thirty_two_bytes_or_so":{},"id":1},{"a_key_longer_than_thirty_two_bytes_or_so":{},"id":2}]})"s,
      R"({"users":[{"id\"":1,"id":"x"},{"id\"":1,"id":2}]})"s,
      // Numbers at the edges of each kind, and numbers that are none.
      R"({"users":[{"contracts_count":9223372036854775807},{"contracts_count":-9223372036854775808}]})"s,
      R"({"users":[{"contracts_count":9223372036854775808}]})"s,
      R"({"users":[{"contracts_count":-9223372036854775809}]})"s,
      R"({"users":[{"contracts_count":18446744073709551616}]})"s,
      R"({"users":[{"contracts_count":-0},{"contracts_count":1.0},{"contracts_count":1e2}]})"s,
      R"({"users":[{"url":0.5e-400,"contracts_count":-1}]})"s,
      R"({"users":[{"url":-},{"id":1}]})"s,
      R"({"users":[{"url":1.},{"id":1}]})"s,
      R"({"users":[{"url":.5},{"id":1}]})"s,
      R"({"users":[{"url":+1},{"id":1}]})"s,
      R"({"users":[{"url":12a},{"id":1}]})"s,
      // Literals and texts the parser refuses.
      R"({"users":[{"is_admin":tru},{"id":1}]})"s,
      R"({"users":[{"is_admin":truex},{"id":1}]})"s,
      R"({"users":[{"img_digest":nul},{"id":1}]})"s,
      R"({"users":[{"img_digest":nullx},{"id":1}]})"s,
      R"({"users":[{"url":"\ud800"},{"id":1}]})"s,
      R"({"users":[{"url":"\ud800\udc00","login":"\x"}]})"s,
      R"({"users":[{"login":"\ud83d\ude00 \/ \u00e9 \n"},{"id":1}]})"s,
      "{\"users\":[{\"login\":\"a\tb\"},{\"id\":1}]}"s,
      "{\"users\":[{\"login\":\"a\xff"
      "b\"},{\"id\":1}]}"s,
      "{\"users\":[{\"login\":\"\xc3\xa9\"},{\"id\":1}]}"s,
      // A text holding a timestamp's escapes.
      R"({"users":[{"created_at":"2024-01-01T00:00:00\u005a"},{"updated_at":"\u0032"}]})"s,
  };
  for (const std::string& page : kPages) {
    SCOPED_TRACE(page);
    ExpectCountAgrees(page);
  }
}

TEST(DecodeJSON, ACountOfAJsonPageTakesOnePass) {
  if (!internal::json::kOnePassChecked) {
    GTEST_SKIP() << "this simdjson decodes every page as before";
  }
  // Mismatches and bad timestamps are outcomes; only a text that may not be
  // JSON, another envelope or a number the parser refuses is left over.
  EXPECT_TRUE(OnePassDecides(
      R"({"users":[{"id":1},null,"x",{"created_at":"x"},{"url":[{},{}]}]})"));
  EXPECT_TRUE(OnePassDecides(R"( {"users" : [ ] } )"));
  EXPECT_TRUE(
      OnePassDecides(R"({"users":[{"login":"\u00e9"},{"\u0069d":2}]})"));
  EXPECT_FALSE(OnePassDecides(R"({"users":[{"id":1},]})"));
  EXPECT_FALSE(OnePassDecides(R"({"users":[],"page":1})"));
  EXPECT_FALSE(OnePassDecides(R"({"users":[{"url":1e400}]})"));
}

// Large texts get a parser of their own; others share one per thread.
TEST(DecodeJSON, LargeTextsAndConcurrentDecodes) {
  const std::string login(1000, 'l');
  std::string big = R"({"users":[)";
  constexpr int kUsers = 9000;  // about 9 MB
  for (int i = 0; i < kUsers; ++i) {
    // Each record carries a 1000-letter login, so size comes from long texts as well as from the
    // number of records.
    big += (i ? "," : "") + R"({"id":")"s + std::to_string(i) +
           R"(","login":")" + login + R"("})";
  }
  big += "]}";
  Users users;
  ASSERT_TRUE(Decode(big, users));
  ASSERT_EQ(users.Users.size(), static_cast<std::size_t>(kUsers));
  // Checking the last record shows that the list was read to its end: its id is 8999.
  EXPECT_EQ(users.Users.back().ID, std::to_string(kUsers - 1));
  EXPECT_EQ(users.Users.back().Login, login);

  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value, since the loop changes it while the thread runs. `wrong` can be
    // captured by reference because the threads are joined before it goes out of scope.
    threads.emplace_back([t, &wrong] {
      const std::string id = "user-" + std::to_string(t);
      const std::string text =
          R"({"id":")" + id + R"(","url":[)" + std::to_string(t) + "]}";
      for (int i = 0; i < 200; ++i) {
        User u;
        // Each thread has its own id and number, so a parser shared between threads could show up
        // as another thread's values. Mismatches are only counted here, 800 decodes in all, and
        // checked once the threads are done.
        if (!DecodeJSON(text, u) || u.ID != id ||
            u.URL != Any(Any::Array{Any(static_cast<double>(t))})) {
          ++wrong;
        }
      }
    });
  }
  // The joins must come before the check, or the count could still change after it was read.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// Decoding into a fresh record, what was encoded reads back equal.
template <class T>
void ExpectRoundTrip(const T& record) {
  // `back` starts as a default record, so a field that the encoder left out passes only if its
  // value was the default. The encoding is checked first because the decode below uses its text.
  auto text = EncodeJSON(record);
  ASSERT_TRUE(text.has_value()) << text.error().text();
  SCOPED_TRACE(*text);
  T back;
  auto r = Decode(*text, back);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(back, record);
}

// Each list pairs a filled record with an empty one, so values carried over from one element to
// the next would be seen. The group has a nested any value and a negative count, neither of which
// may change on the way.
TEST(DecodeJSON, EncodedRecordsReadBackEqual) {
  const User user = test::FullUser();
  const AuthenticationSystem system = test::FullAuthenticationSystem();
  const Group group{"Students", Any(Any::Object{{"x", Any(0.5)}}), "g", -4};
  ExpectRoundTrip(user);
  ExpectRoundTrip(Users{{user, User{}}});
  ExpectRoundTrip(group);
  ExpectRoundTrip(Groups{{group, Group{}}});
  ExpectRoundTrip(system);
  ExpectRoundTrip(AuthenticationSystems{{system, AuthenticationSystem{}}});
}

}  // namespace
}  // namespace ravlo
