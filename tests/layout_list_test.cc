// The layout list: its file read and closed, each line one layout, the cycle
// closed by the first.
#include "cycling/layout_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "bytes.h"
#include "fake_system.h"
#include "temp_dir.h"

namespace kbrotate {
namespace {

std::vector<std::string> entriesOf(std::string_view text) {
  const LayoutList list = test::layoutsOf(text);
  return {list.entries().begin(), list.entries().end()};
}

TEST(LayoutListTest, TrimsSkipsBlankLinesAndClosesTheCycle) {
  using Entries = std::vector<std::string>;
  EXPECT_EQ(entriesOf("us\nde\n"), (Entries{"us", "de", "us"}));
  EXPECT_EQ(entriesOf("us"), (Entries{"us", "us"}));
  EXPECT_EQ(entriesOf("  us  \r\n\n \t\r\nus\r\n\xC2\xA0"
                      "de\xE3\x80\x80"),
            (Entries{"us", "us", "de", "us"}));
  // A line that starts with "#" after its blanks is a comment; the "#" of
  // any other line belongs to its layout, which readLayouts refuses.
  EXPECT_EQ(entriesOf("# my layouts\n  #fr\nus\n\t# de\nus#fr\n"), (Entries{"us", "us#fr", "us"}));
  EXPECT_TRUE(test::layoutsOf("# only\n#comments\n").empty());
  EXPECT_TRUE(test::layoutsOf("").empty());
  EXPECT_TRUE(test::layoutsOf("\n \r\n\t\n").empty());
}

TEST(ReadLayoutsTest, ReportsMissingAndEmptyFiles) {
  test::TempDir dir;
  const std::string path = dir / "kb_layouts.txt";

  Result<LayoutList> missing = readLayouts(path, System::real());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "open " + path + ": No such file or directory");

  test::writeFile(path, " \n\t\r\n");
  Result<LayoutList> blank = readLayouts(path, System::real());
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(), "no layouts found in " + path);

  // The reading failure comes first, even when no layout was found.
  test::writeFile(path, std::string(70000, ' '));
  Result<LayoutList> overLong = readLayouts(path, System::real());
  ASSERT_FALSE(overLong.ok());
  EXPECT_NE(overLong.error().text().find("token too long"), std::string::npos);

  test::writeFile(path, "# mine\n#\n");
  Result<LayoutList> commentsOnly = readLayouts(path, System::real());
  ASSERT_FALSE(commentsOnly.ok());
  EXPECT_EQ(commentsOnly.error().text(), "no layouts found in " + path);

  test::writeFile(path, "us\nde");
  Result<LayoutList> read = readLayouts(path, System::real());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().entries().size(), 3U);
}

// A layout that no word of a target line can hold fails the list, naming
// its line, before the configuration is opened: one with white space would
// be written whole and never read back as one word, and one with a "#"
// would turn the rest of the target line into a comment.
TEST(ReadLayoutsTest, RefusesALayoutThatNoWordCanHold) {
  const std::string space =
      "holds white space, which no word of a target line can; write each layout on a line of "
      "its own";
  const std::string hash =
      "holds '#', which starts a comment on a target line; a comment of the list takes a line "
      "of its own, starting with '#'";
  struct {
    const char* list;
    std::string failure;
  } const cases[] = {
      {"us\nde fr\n", "line 2 of /l: the layout 'de fr' " + space},
      {"# mine\n\nus\n  us, de \n", "line 4 of /l: the layout 'us, de' " + space},
      {"us\xC2\xA0"
       "de\n",
       "line 1 of /l: the layout 'us\xC2\xA0"
       "de' " +
           space},
      {"us # laptop\nde\n", "line 1 of /l: the layout 'us # laptop' " + hash},
      {"us\nde#fr\n", "line 2 of /l: the layout 'de#fr' " + hash},
      {"\"it's #1\"\n", "line 1 of /l: the layout `\"it's #1\"` " + hash},
  };
  for (const auto& c : cases) {
    test::FakeSystem system;
    system.files["/l"] = {c.list};
    Result<LayoutList> read = readLayouts("/l", system);
    ASSERT_FALSE(read.ok()) << c.list;
    EXPECT_EQ(read.error().text(), c.failure);
    EXPECT_EQ(system.openDescriptors(), 0U);
  }
}

// A pipe is read once a program writes to it; one that nobody writes to is
// given up on after 5 s, and so is one whose writer keeps it open: one
// deadline for the first bytes and the end, so a key binding never hangs. A
// signal does not end the wait. A device (a terminal) is held to the same
// deadline.
TEST(ReadLayoutsTest, WaitsForAPipeAtMostFiveSeconds) {
  struct Case {
    const char* name;
    mode_t type;
    bool writerComes;
    bool writerStays;
    int pollErrno;        // the first poll fails with this, unless 0
    std::string failure;  // "" when the list is read
  };
  const std::string nobodyWrote = "read /l: nothing was written to the pipe within 5 s";
  const std::string neverEnded = "read /l: the pipe did not end within 5 s";
  const std::string nobodyTyped = "read /l: nothing was written to the device within 5 s";
  const std::string typingGoesOn = "read /l: the device did not end within 5 s";
  const Case cases[] = {
      {"pipe with a writer", S_IFIFO, true, false, 0, ""},
      {"pipe without one", S_IFIFO, false, false, 0, nobodyWrote},
      {"pipe whose writer keeps it open", S_IFIFO, true, true, 0, neverEnded},
      {"pipe with a writer, wait interrupted", S_IFIFO, true, false, EINTR, ""},
      {"pipe without one, wait interrupted", S_IFIFO, false, false, EINTR, nobodyWrote},
      {"wait fails", S_IFIFO, true, false, ENOMEM, "poll /l: Cannot allocate memory"},
      {"device with input", S_IFCHR, true, false, 0, ""},
      {"device without", S_IFCHR, false, false, 0, nobodyTyped},
      {"device that does not end", S_IFCHR, true, true, 0, typingGoesOn},
  };
  for (const Case& c : cases) {
    test::FakeSystem system;
    system.files["/l"] = {"us\nde\n", c.type};
    system.files["/l"].writerComes = c.writerComes;
    system.files["/l"].writerStays = c.writerStays;
    if (c.pollErrno != 0) {
      system.faults.push_back(test::FakeSystem::fail(test::FakeSystem::Call::poll, 1, c.pollErrno));
    }
    Result<LayoutList> read = readLayouts("/l", system);
    if (c.failure.empty()) {
      ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().text();
      EXPECT_EQ(read.value().entries().size(), 3U) << c.name;
    } else {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error().text(), c.failure) << c.name;
      if (c.pollErrno == 0) {  // one deadline for all the waits
        EXPECT_EQ(system.now().time_since_epoch(), std::chrono::seconds(5)) << c.name;
      }
    }
    EXPECT_EQ(system.openDescriptors(), 0U) << c.name;
  }
}

}  // namespace
}  // namespace kbrotate
