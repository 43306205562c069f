// Reading the two files whole: the line limit, the stream limit, and
// memory that runs out, from real files and pipes and from the fake.
#include "cycling/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"
#include "named_case.h"
#include "temp_dir.h"

namespace kbrotate {
namespace {

// `file` read whole, with the status a stat of it gives, as the tool reads
// its files.
Result<Buffer> readStatted(const File& file) {
  TRY_ASSIGN(const struct stat fileStat, file.stat());
  return readTextFile(file, fileStat);
}

// Where the tool's files can come from: a regular file, or a pipe, whose size
// is not known in advance.
enum class Source { regularFile, pipe };

void PrintTo(Source source, std::ostream* out) { *out << (source == Source::pipe ? "pipe" : "regular file"); }

Result<Buffer> readFrom(Source source, const std::string& content, const test::TempDir& dir) {
  if (source == Source::regularFile) {
    const std::string path = dir / "text";
    test::writeFile(path, content);
    Result<File> file = File::open(path, O_RDONLY, System::real());
    EXPECT_TRUE(file.ok());
    return readStatted(file.value());
  }
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  EXPECT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(content.size()));
  EXPECT_EQ(::write(ends[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(ends[1]);
  Result<File> file = File::open("/proc/self/fd/" + std::to_string(ends[0]), O_RDONLY, System::real());
  ::close(ends[0]);
  EXPECT_TRUE(file.ok());
  return readStatted(file.value());
}

struct LimitCase : test::NamedCase<LimitCase> {
  std::string content;
  bool accepted;
};

class LineLimitTest : public ::testing::TestWithParam<std::tuple<Source, LimitCase>> {};

TEST_P(LineLimitTest, AcceptsLinesUpToTheLimit) {
  const auto& [source, c] = GetParam();
  if (source == Source::pipe && !test::procMounted()) {
    GTEST_SKIP() << "a pipe is reached through /proc, which is not mounted";
  }
  test::TempDir dir;
  Result<Buffer> read = readFrom(source, c.content, dir);
  ASSERT_EQ(read.ok(), c.accepted) << (read.ok() ? "" : read.error().text());
  if (read.ok()) {
    EXPECT_EQ(read.value().view(), c.content);
  } else {
    EXPECT_NE(read.error().text().find("token too long"), std::string::npos) << read.error().text();
  }
}

const std::string longest(maxLineLength, 'x');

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
      return std::string(std::get<0>(param.param) == Source::pipe ? "pipe_" : "file_") + std::get<1>(param.param).name;
    });

TEST(ReadTextFileTest, GivesUpWithinALineOfTheLastLineFeed) {
  if (!test::procMounted()) {
    GTEST_SKIP() << "a pipe is reached through /proc, which is not mounted";
  }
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
    Result<File> file = File::open("/proc/self/fd/" + std::to_string(ends[0]), O_RDONLY, System::real());
    ASSERT_TRUE(file.ok());
    EXPECT_FALSE(readStatted(file.value()).ok());
  }
  std::size_t unread = 0;
  std::string chunk(1 << 16, '\0');
  for (ssize_t got = 0; (got = ::read(ends[0], chunk.data(), chunk.size())) > 0;) {
    unread += static_cast<std::size_t>(got);
  }
  ::close(ends[0]);
  EXPECT_LE(total - unread, 4 + maxLineLength + 1);
}

TEST(ReadTextFileTest, DevZeroFailsAndDevNullIsEmpty) {
  Result<File> zero = File::open("/dev/zero", O_RDONLY, System::real());
  ASSERT_TRUE(zero.ok());
  Result<Buffer> zeros = readStatted(zero.value());
  ASSERT_FALSE(zeros.ok());
  EXPECT_EQ(zeros.error().text(), "read /dev/zero: token too long: a line holds more than 65535 bytes");

  Result<File> null = File::open("/dev/null", O_RDONLY, System::real());
  ASSERT_TRUE(null.ok());
  Result<Buffer> nothing = readStatted(null.value());
  ASSERT_TRUE(nothing.ok());
  EXPECT_EQ(nothing.value().size(), 0U);
}

TEST(ReadTextFileTest, DirectoryFailsWithTheReadError) {
  test::TempDir dir;
  Result<File> file = File::open(dir.path(), O_RDONLY, System::real());
  ASSERT_TRUE(file.ok());
  Result<Buffer> read = readStatted(file.value());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().text(), "read " + dir.path() + ": Is a directory");
}

// Lines of 100 bytes up to about `size` bytes.
std::string textOf(std::size_t size) {
  std::string text;
  text.reserve(size + 100);
  for (std::size_t i = 0; text.size() < size; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(99, 'x');
    text.append(line).push_back('\n');
  }
  return text;
}

struct GrowthCase : test::NamedCase<GrowthCase> {
  std::size_t size;
  mode_t type;  // a regular file is sized up front; a pipe is not
};

class BufferGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

// Every way the buffer can come to hold a file keeps every byte read so far.
// (Memory that runs out while it grows is failed on the real tool:
// tool_failure_test.cc; a file larger than memory: tool_files_test.cc.)
TEST_P(BufferGrowthTest, KeepsEveryByte) {
  const GrowthCase& c = GetParam();
  test::FakeSystem system;
  const std::string text = textOf(c.size);
  system.files["/f"] = {text, c.type};
  system.readChunk = 65536;
  Result<File> file = File::open("/f", O_RDONLY, system);
  ASSERT_TRUE(file.ok());
  const Result<Buffer> read = readStatted(file.value());
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_TRUE(read.value().view() == text);
  if (S_ISREG(c.type)) {
    // Sized up front, and never grown: one byte more than the file, for the
    // read that finds the end.
    EXPECT_EQ(read.value().capacity(), text.size() + 1);
  }
}

constexpr std::size_t mebibyte = std::size_t{1} << 20;
const mode_t regular = S_IFREG;
const mode_t pipe = S_IFIFO;

INSTANTIATE_TEST_SUITE_P(Cases, BufferGrowthTest,
                         ::testing::Values(GrowthCase{"small_file", 1000, regular},
                                           GrowthCase{"large_file_at_once", 5 * mebibyte, regular},
                                           GrowthCase{"pipe_grown_as_it_comes", 5 * mebibyte, pipe}),
                         test::CaseName());

// `size` bytes of lines of 100 bytes each.
std::string linesOf(std::size_t size) {
  std::string text(size, 'x');
  for (std::size_t i = 99; i < size; i += 100) {
    text[i] = '\n';
  }
  return text;
}

struct StreamCase : test::NamedCase<StreamCase> {
  mode_t type;
  std::size_t size;
  bool accepted;
};

class StreamLimitTest : public ::testing::TestWithParam<StreamCase> {};

// A stream may never end, so it is given up on past 64 MiB; a regular file
// has a size of its own and is read to its end, however large.
TEST_P(StreamLimitTest, StopsOnlyAStream) {
  const StreamCase& c = GetParam();
  test::FakeSystem system;
  system.files["/f"] = {linesOf(c.size), c.type};
  Result<File> file = File::open("/f", O_RDONLY, system);
  ASSERT_TRUE(file.ok());
  const Result<Buffer> read = readStatted(file.value());
  ASSERT_EQ(read.ok(), c.accepted) << (read.ok() ? "" : read.error().text());
  if (read.ok()) {
    EXPECT_EQ(read.value().size(), c.size);
    EXPECT_TRUE(read.value().view() == system.files["/f"].bytes);
  } else {
    EXPECT_EQ(read.error().text(), "read /f: more than 64 MiB");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamLimitTest,
                         ::testing::Values(StreamCase{"device_of_64_mib", S_IFCHR, maxStreamLength, true},
                                           StreamCase{"device_one_byte_longer", S_IFCHR, maxStreamLength + 1, false},
                                           StreamCase{"pipe_one_byte_longer", S_IFIFO, maxStreamLength + 1, false},
                                           StreamCase{"regular_file_past_64_mib", S_IFREG, maxStreamLength + mebibyte,
                                                      true}),
                         test::CaseName());

TEST(ReadTextFileTest, ReadsAgainWhenInterrupted) {
  test::FakeSystem system;
  system.files["/f"] = {"a\nb\n"};
  system.faults = {test::FakeSystem::fail(test::FakeSystem::Call::read, 1, EINTR)};
  Result<File> file = File::open("/f", O_RDONLY, system);
  ASSERT_TRUE(file.ok());
  const Result<Buffer> read = readStatted(file.value());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().view(), "a\nb\n");
}

}  // namespace
}  // namespace kbrotate
