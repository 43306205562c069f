/*
 * Checks how text is split into lines and how a whole source is read under a limit on line length.
 * Each reading test opens a File, takes its status and hands both to readLines, which gives back
 * the bytes unchanged or an error. Regular files and pipes go through the same limit cases; an
 * endless device, an empty one and a directory cover the remaining ends. The pipe tests write
 * everything before reading, in one thread, so the pipe must be enlarged first.
 */
#include "cycling/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace kbrotate {
namespace {

using Lines = std::vector<std::string>;

Lines split(std::string_view text) {
  Lines lines;
  LineCursor cursor(text);
  std::string_view line;
  while (cursor.next(line)) {
    lines.emplace_back(line);
  }
  return lines;
}

// A final line feed opens no further line, so "\n" is one empty line. Only one carriage return
// goes with a line end: "a\r\r\n" keeps the first, and one inside a line stays.
TEST(LineCursorTest, SplitsAtLineFeedsAndDropsLineEndCarriageReturns) {
  EXPECT_EQ(split(""), Lines{});
  EXPECT_EQ(split("\n"), Lines{""});
  EXPECT_EQ(split("a"), Lines{"a"});
  EXPECT_EQ(split("a\n"), Lines{"a"});
  EXPECT_EQ(split("a\n\n"), (Lines{"a", ""}));
  EXPECT_EQ(split("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split("a\rb\n\r"), (Lines{"a\rb", ""}));
  EXPECT_EQ(split("a\r"), Lines{"a"});
  EXPECT_EQ(split("a\r\r\n"), Lines{"a\r"});
  EXPECT_EQ(split("\r\n\r\n"), (Lines{"", ""}));
}

// Where the tool's files can come from: a regular file, or a pipe, whose size
// is not known in advance.
enum class Source { regularFile, pipe };

// Checks here are EXPECT and not ASSERT, since a fatal assertion can only be used in a function
// returning void.
Result<Buffer> readFrom(Source source, const std::string& content, const testing::TempDir& dir) {
  if (source == Source::regularFile) {
    const std::string path = dir / "text";
    testing::writeFile(path, content);
    Result<File> file = File::open(path, O_RDONLY);
    EXPECT_TRUE(file.ok());
    return readLines(file.value(), file.value().status().value());
  }
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  // The write below comes before any read, so content larger than the pipe would block forever.
  // F_SETPIPE_SZ returns the capacity actually set.
  EXPECT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(content.size()));
  EXPECT_EQ(::write(ends[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(ends[1]);
  // Opening by this path needs ends[0] still open. The write end is closed by now, so the reader
  // meets the end of the pipe after the content.
  Result<File> file = File::open("/proc/self/fd/" + std::to_string(ends[0]), O_RDONLY);
  ::close(ends[0]);
  EXPECT_TRUE(file.ok());
  return readLines(file.value(), file.value().status().value());
}

struct LimitCase {
  const char* name;
  std::string content;
  bool accepted;
};

class LineLimitTest : public ::testing::TestWithParam<std::tuple<Source, LimitCase>> {};

TEST_P(LineLimitTest, AcceptsLinesUpToTheLimit) {
  const auto& [source, c] = GetParam();
  testing::TempDir dir;
  Result<Buffer> read = readFrom(source, c.content, dir);
  ASSERT_EQ(read.ok(), c.accepted) << (read.ok() ? "" : read.error().text());
  if (read.ok()) {
    // Line ends come back too, carriage returns included; dropping them is left to LineCursor.
    EXPECT_EQ(read.value().view(), c.content);
  } else {
    EXPECT_NE(read.error().text().find("token too long"), std::string::npos) << read.error().text();
  }
}

const std::string longest(maxLineLength, 'x');

// The limit counts the bytes before the line feed, a carriage return among them: longest + "\r\n"
// is one byte over, while longest.substr(1) + "\r\n" fits exactly. Ten contents from two sources
// make 20 tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineLimitTest,
    ::testing::Combine(
        ::testing::Values(Source::regularFile, Source::pipe),
        ::testing::Values(
            LimitCase{"longest_line", longest + "\n", true}, LimitCase{"one_byte_more", longest + "x\n", false},
            LimitCase{"carriage_return_counts", longest + "\r\n", false},
            LimitCase{"longest_with_carriage_return", longest.substr(1) + "\r\n", true},
            LimitCase{"longest_last_line", "a\n" + longest, true},
            LimitCase{"over_long_last_line", "a\n" + longest + "x", false},
            LimitCase{"over_long_last_line_with_carriage_return", longest + "\r", false},
            LimitCase{"many_longest_lines", longest + "\n" + longest + "\n" + longest + "\n", true},
            LimitCase{"over_long_after_short_lines", "a\nb\n" + longest + "xx\nc\n", false},
            LimitCase{"over_long_between_longest_lines", longest + "\n" + longest + "x\n" + longest, false})),
    [](const auto& param) {
      // The prefix keeps names unique, as each case runs once for each source.
      return std::string(std::get<0>(param.param) == Source::pipe ? "pipe_" : "file_") + std::get<1>(param.param).name;
    });

TEST(ReadLinesTest, GivesUpWithinALineOfTheLastLineFeed) {
  // A megabyte without a line feed in a pipe: the reader must stop after
  // about one line's worth, leaving the rest unread.
  constexpr std::size_t total = 1 << 20;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, total), static_cast<int>(total));
  const std::string content = "a\nb\n" + std::string(total - 4, 'x');
  ASSERT_EQ(::write(ends[1], content.data(), content.size()), static_cast<ssize_t>(total));
  ::close(ends[1]);
  {
    Result<File> file = File::open("/proc/self/fd/" + std::to_string(ends[0]), O_RDONLY);
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(readLines(file.value(), file.value().status().value()).ok());
  }
  std::size_t unread = 0;
  std::string chunk(1 << 16, '\0');
  // ends[0] stayed open, so the bytes the reader left are still in the pipe. With no writer open,
  // read returns 0 once they are drained, which ends the loop.
  for (ssize_t got = 0; (got = ::read(ends[0], chunk.data(), chunk.size())) > 0;) {
    unread += static_cast<std::size_t>(got);
  }
  ::close(ends[0]);
  // The two short lines take 4 bytes; after them come one line of full length and the single byte
  // that proves it too long.
  EXPECT_LE(total - unread, 4 + maxLineLength + 1);
}

// /dev/zero never ends and holds no line feed, so only the line limit stops the read. /dev/null
// ends at once, which is an empty success and not an error.
TEST(ReadLinesTest, DevZeroFailsAndDevNullIsEmpty) {
  Result<File> zero = File::open("/dev/zero", O_RDONLY);
  ASSERT_TRUE(zero.ok());
  Result<Buffer> zeros = readLines(zero.value(), zero.value().status().value());
  ASSERT_FALSE(zeros.ok());
  EXPECT_EQ(zeros.error().text(), overLongLine("/dev/zero").text());

  Result<File> null = File::open("/dev/null", O_RDONLY);
  ASSERT_TRUE(null.ok());
  Result<Buffer> nothing = readLines(null.value(), null.value().status().value());
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing.value().size(), 0U);
}

// Linux lets a directory be opened read-only; it is the read that fails, so the error must come
// from readLines.
TEST(ReadLinesTest, DirectoryFailsWithTheReadError) {
  testing::TempDir dir;
  Result<File> file = File::open(dir.path(), O_RDONLY);
  ASSERT_TRUE(file.ok());
  Result<Buffer> read = readLines(file.value(), file.value().status().value());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "read " + dir.path() + ": Is a directory");
}

}  // namespace
}  // namespace kbrotate
