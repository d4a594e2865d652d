// The roster forms, as one table: what each yields, or the error that
// names its line.
#include "cli/roster.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ravlo::cli {
namespace {

using namespace std::string_literals;

// Checks how roster text becomes addresses with line numbers, or an error naming the line at
// fault. Table cases go through ParseRoster in memory; the refused ones are also written to disk,
// where ReadRoster must give the parser's message behind the file name. Endless inputs then show
// that reading stops early. Accepted rosters are flattened into this struct, whose defaulted
// comparison lets a whole result be checked against a literal list.
struct Entry {
  std::string email;
  std::size_t line;
  bool valid;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// A null invalid() means a valid address; the reason for a refusal is reduced to that flag, so the
// tables don't check its wording.
std::vector<Entry> entries(const Roster& r) {
  std::vector<Entry> out;
  for (const auto& e : r.entries) {
    out.push_back({std::string(e.email()), e.line(), e.invalid() == nullptr});
  }
  return out;
}

TEST(Roster, Forms) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Entry> want;
    std::size_t duplicates = 0;
  } cases[] = {
      {"lines with a BOM, CRLF, comments, blanks and white space",
       "\xEF\xBB\xBF# class 3b\r\n  ada@x.example\t\r\n\r\n   \n"
       "bob@x.example\r\n# the end",
       {{"ada@x.example", 2, true}, {"bob@x.example", 5, true}}},
      {"no final line break", "ada@x.example", {{"ada@x.example", 1, true}}},
      {"a repeat in other letter case is kept once",
       "ada@x.example\nbob@x.example\nADA@X.Example\nada@x.example\n",
       {{"ada@x.example", 1, true}, {"bob@x.example", 2, true}},
       2},
      {"invalid addresses stay, with their lines",
       "not an address\nada@x.example\nada@x.example.\n",
       {{"not an address", 1, false},
        {"ada@x.example", 2, true},
        {"ada@x.example.", 3, false}}},
      {"CSV by its email column, anywhere, quoted fields included",
       "\xEF\xBB\xBFname,\"E-Mail\",EMAIL,year\r\n"
       "\"Lovelace, Ada\",x,ada@x.example,2\r\n"
       "\"Two\nlines\",y,\" bob@x.example \",3\n"
       ",,,\n"
       "\"Quote \"\"Q\"\"\",z,Bob@X.example,4\n"
       "short,row\n"
       "empty,,,5\n",
       {{"ada@x.example", 2, true},
        {"bob@x.example", 3, true},
        {"", 7, false},
        {"", 8, false}},
       1},
      {"a header of one column",
       "Email\nada@x.example\n",
       {{"ada@x.example", 2, true}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseRoster(c.bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(entries(*r), c.want);
    EXPECT_EQ(r->duplicates, c.duplicates);
  }
}

TEST(Roster, BadRostersNameTheLine) {
  struct Case {
    const char* name;
    std::string bytes;
    // Compared as a prefix, so a case may give just the start of the message.
    std::string error;
  } cases[] = {
      {"not text", "ada@x.example\nbob\0@x.example\n"s, "line 2: not text"},
      {"UTF-16",
       "\xFF\xFE"
       "a\0@\0x\0"s,
       "line 1: UTF-16 text"},
      {"a line of a megabyte",
       "ada@x.example\n" + std::string(1 << 20, 'a') + "\n",
       "line 2: longer than 65536 bytes"},
      {"CSV without an email column", "name,mail\nada,ada@x.example\n",
       "line 1: CSV without an \"email\" column"},
      {"an unclosed quote", "email\nada@x.example\n\"bob@x.example\n",
       "line 3: a quoted field is never closed"},
      {"text after a closing quote", "name,email\n\"Ada\"x,ada@x.example\n",
       "line 2: text follows a closing quote"},
      {"two email columns, either letter case",
       "email,name,EMAIL\nada@x.example,Ada,ada@y.example\n",
       "line 1: two \"email\" columns, field 1 (\"email\") and field 3 "
       "(\"EMAIL\"); keep one"},
      // The check as the file is read gives the first failure that the
      // whole text does, wherever the reads end.
      {"a long line before a control byte",
       std::string(100'000, 'a') + "\nb\x01\n", "line 1: longer than"},
      {"a control byte ending a long line",
       std::string(2'000'000, 'a') + "\x01\n", "line 1: not text"},
      {"UTF-16 after a UTF-8 mark", "\xEF\xBB\xBF\xFE\xFF\0a"s,
       "line 1: UTF-16 text"},
      {"a mark and a control byte alone", "\xEF\xBB\xBF\x01"s,
       "line 1: not text"},
  };
  const auto dir = std::filesystem::temp_directory_path() /
                   ("roster-bad-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseRoster(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
    const std::string file = (dir / "roster").string();
    // The stream is a temporary, so it is flushed and closed before ReadRoster opens the file;
    // truncation removes the previous case's bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    auto read = ReadRoster(file);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), file + ": " + r.error());
  }
  std::filesystem::remove_all(dir);
}

// What is no roster fails at its first refused byte, however much follows.
TEST(Roster, ReadingStopsAtTheFirstRefusedByte) {
  // Neither device ever ends, so a reader that gathered all input before checking it would not
  // return.
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    SCOPED_TRACE(device);
    auto r = ReadRoster(device);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(": not text (a control byte)"), std::string::npos)
        << r.error();
  }
  // A writer that never stops: the reader must not take 256 MiB of it
  // before refusing.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With no reader left, a write would raise SIGPIPE and kill the test process; ignored, it
  // returns -1, which ends the writer's loop.
  const auto before = signal(SIGPIPE, SIG_IGN);
  std::atomic<std::size_t> written{0};
  std::thread writer([&] {
    const std::string chunk = "ada@x.example\n" + std::string(65536, '\0');
    for (;;) {
      const ssize_t n = write(fds[1], chunk.data(), chunk.size());
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
  });
  auto r = ReadRoster("/dev/fd/" + std::to_string(fds[0]));
  // Must precede the join: while a read end is open, the writer could block on a full pipe and
  // never finish.
  close(fds[0]);
  writer.join();
  close(fds[1]);
  signal(SIGPIPE, before);
  // Asserted after the cleanup, since a failed ASSERT returns at once and destroying an unjoined
  // thread terminates the program.
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find(": line 2: not text"), std::string::npos)
      << r.error();
  // Counts what the pipe accepted, read or not; 16 MiB is just under 256 chunks of 65,550 bytes.
  EXPECT_LT(written.load(), std::size_t{16} << 20);
}

TEST(Roster, FilesAreNamedInErrors) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("roster-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string missing = (dir / "missing.txt").string();
  const std::string bad = (dir / "bad.csv").string();
  std::ofstream(bad) << "name,email\n\"x\n";

  EXPECT_EQ(ReadRoster(dir.string()).error(),
            dir.string() + ": is a directory, not a roster");
  EXPECT_EQ(ReadRoster(missing).error(),
            missing + ": No such file or directory");
  EXPECT_EQ(ReadRoster(bad).error(),
            bad + ": line 2: a quoted field is never closed");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ravlo::cli
