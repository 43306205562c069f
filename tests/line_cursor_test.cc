#include "cycling/line_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace kbrotate
