// The plan of a switch's write, from the two contents alone.
#include "inplace/write_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "cycling/new_config.h"

namespace kbrotate {
namespace {

struct PlanCase {
  const char* name;
  std::string previous;
  std::string layouts;
  std::size_t first;
  std::size_t end;
  std::size_t padding;
};

TEST(PlanWriteTest, SpansFromTheFirstChangeToWhatMustBeWritten) {
  const PlanCase cases[] = {
      // The same length: only the bytes that differ, not the shared tail.
      {"same length", "a\nkb_layout = us # x\nb\n", "us\nde\n", 14, 16, 0},
      // Longer: to the new end.
      {"growing", "a\nkb_layout = us\nb\n", "us\ncolemak\n", 14, 24, 0},
      // Shorter: to the previous end, the new content padded with line feeds.
      {"shrinking", "a\nkb_layout = colemak\nb\n", "colemak\nus\n", 14, 24, 5},
      // A line end that goes: the carriage return is the first change.
      {"carriage return", "a\r\nb\n", "us\n", 1, 5, 1},
      // A last line that gains its line feed.
      {"line feed added", "kb_layout = us", "us\nde\n", 12, 15, 0},
  };
  for (const PlanCase& c : cases) {
    Result<RewrittenConfig> rewritten = rewriteConfig(c.previous, test::layoutsOf(c.layouts));
    ASSERT_TRUE(rewritten.ok()) << c.name;
    const NewContent& content = rewritten.value().content;
    ASSERT_TRUE(content.differsFrom(c.previous.size())) << c.name;
    const WritePlan plan = planWrite(c.previous.size(), content);
    EXPECT_EQ(plan.first, c.first) << c.name;
    EXPECT_EQ(plan.end, c.end) << c.name;
    EXPECT_EQ(plan.padding(), c.padding) << c.name;

    // Carried out on the previous bytes, the write leaves the new content
    // followed by the padding, and the cut of a shrinking switch the new
    // content alone.
    const std::string next = test::newContentOf(c.previous, content);
    const std::string padded = next + std::string(plan.padding(), '\n');
    std::string file = c.previous;
    file.replace(plan.first, plan.end - plan.first, padded, plan.first, plan.end - plan.first);
    EXPECT_EQ(file, padded) << c.name;
    if (plan.shrinks()) {
      file.resize(plan.newSize);
    }
    EXPECT_EQ(file, next) << c.name;
  }
}

}  // namespace
}  // namespace kbrotate
