// One whole cycle on the fake: the layout list read and closed, then the
// configuration read, rewritten and written, and what stops it on the way.
#include "cycling/cycle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake_system.h"

namespace kbrotate {
namespace {

using test::FakeSystem;
using Call = FakeSystem::Call;

const std::string kept = " (the file keeps its previous content)";

// The layout list "/l" and the configuration "/c" on the fake.
struct FakeRun {
  FakeSystem system;

  FakeRun(std::string layouts, std::string config) {
    system.files["/l"] = {std::move(layouts)};
    system.files["/c"] = {std::move(config)};
  }

  Status cycle() { return cycleKbLayout("/c", "/l", system); }
  [[nodiscard]] const std::string& config() { return system.files["/c"].bytes; }
};

TEST(CycleTest, SwitchesAndClosesEachFileBeforeTheNextOpens) {
  FakeRun run("us\nde\n", "a = 1\r\nkb_layout = us\r\n");
  ASSERT_TRUE(run.cycle().ok());
  EXPECT_EQ(run.config(), "a = 1\nkb_layout = de\n");
  // The list, the configuration to read, the configuration to write; the
  // reading descriptor is the one that holds the lock.
  EXPECT_EQ(run.system.descriptorsAtEachOpen, (std::vector<std::size_t>{0, 0, 1}));
  EXPECT_EQ(run.system.openDescriptors(), 0U);
}

TEST(CycleTest, ALayoutListThatFailsLeavesTheConfigurationUnopened) {
  FakeRun run("\n \r\n", "kb_layout = us\n");
  Status status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "no layouts found in /l");

  run.system.files.erase("/l");
  status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "open /l: No such file or directory");
  EXPECT_EQ(run.system.flagsAtEachOpen.size(), 2U);
  EXPECT_EQ(run.system.count(Call::flock), 0);
}

// The rewrite fails before the file is opened for writing: a line the
// switch would make longer than a line may be, or no memory for the new
// content.
TEST(CycleTest, ARewriteThatFailsWritesNothing) {
  std::string longLine = "kb_layout = us # ";
  longLine.resize(65533, 'x');  // 65538 bytes once "us" is "colemak"
  FakeRun tooLong("us\ncolemak\n", "a\n" + longLine + "\n");
  Status status = tooLong.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "write /c: line 2 would hold more than 65535 bytes after the switch" + kept);
  EXPECT_EQ(tooLong.system.writingOpens(), 0);

  FakeRun noMemory("us\nde\n", "kb_layout = us\n");
  // The list's buffer, the configuration's, then the new content's.
  noMemory.system.faults = {FakeSystem::fail(Call::realloc, 3, ENOMEM)};
  status = noMemory.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "write /c: no memory for the new content" + kept);
  EXPECT_EQ(noMemory.system.writingOpens(), 0);
  EXPECT_EQ(noMemory.config(), "kb_layout = us\n");
}

}  // namespace
}  // namespace kbrotate
