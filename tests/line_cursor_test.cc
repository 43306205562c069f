// Where lines end: the carriage-return rule every reader of the two files shares.
#include "cycling/line_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kbrotate {
namespace {

using Lines = std::vector<std::string>;

Lines split(std::string_view text, std::size_t start = 0) {
  Lines lines;
  LineCursor cursor(text, start);
  std::string_view line;
  while (cursor.next(line)) {
    lines.emplace_back(line);
  }
  return lines;
}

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

TEST(LineCursorTest, StartsAtALineAndTellsWhereTheNextOneStarts) {
  EXPECT_EQ(split("a\r\nb\nc", 3), (Lines{"b", "c"}));
  EXPECT_EQ(split("a\n", 2), Lines{});

  LineCursor cursor("ab\r\ncd\nef");
  std::string_view line;
  EXPECT_EQ(cursor.position(), 0U);
  ASSERT_TRUE(cursor.next(line));
  EXPECT_EQ(cursor.position(), 4U);  // after the whole line end
  ASSERT_TRUE(cursor.next(line));
  EXPECT_EQ(cursor.position(), 7U);
  ASSERT_TRUE(cursor.next(line));
  EXPECT_EQ(line, "ef");
  EXPECT_EQ(cursor.position(), 9U);  // the end of a text without a last line feed
  EXPECT_FALSE(cursor.next(line));
}

}  // namespace
}  // namespace kbrotate
