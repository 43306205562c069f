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
  // One status a descriptor: the type and size of each file read, then that
  // the one opened for writing is the one read.
  EXPECT_EQ(run.system.count(Call::fstat), 3);
}

TEST(CycleTest, ALayoutListThatFailsLeavesTheConfigurationUnopened) {
  FakeRun run("\n \r\n", "kb_layout = us\n");
  Status status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "no layouts found in /l");

  run.system.files["/l"] = {"us\nde fr\n"};
  status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text().substr(0, 37), "line 2 of /l: the layout 'de fr' hold");

  run.system.files.erase("/l");
  status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "open /l: No such file or directory");
  EXPECT_EQ(run.system.flagsAtEachOpen.size(), 3U);
  EXPECT_EQ(run.system.count(Call::flock), 0);
}

// The rewrite fails before the file is opened for writing: a line the
// switch would make longer than a line may be. (Memory that runs out for the
// new content is failed on the real tool: tool_failure_test.cc.)
TEST(CycleTest, ARewriteThatFailsWritesNothing) {
  std::string longLine = "kb_layout = us # ";
  longLine.resize(65533, 'x');  // 65538 bytes once "us" is "colemak"
  FakeRun tooLong("us\ncolemak\n", "a\n" + longLine + "\n");
  Status status = tooLong.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "write /c: line 2 would hold more than 65535 bytes after the switch" + kept);
  EXPECT_EQ(tooLong.system.writingOpens(), 0);
}

// Whatever becomes of a cycle, it gives back every descriptor it opened,
// descriptor 0 included: a tool started with its standard input closed gets
// 0 for the layout list, and still closes it before it opens the
// configuration. (Memory it does not give back fails the tests under the
// sanitizers' leak check.)
TEST(CycleTest, GivesBackEveryDescriptor) {
  struct Case {
    const char* name;
    std::vector<FakeSystem::Fault> faults;
    bool ok;
  };
  const Case cases[] = {
      {"switched", {}, true},
      {"list_unreadable", {FakeSystem::fail(Call::read, 1, EIO)}, false},
      {"config_unreadable", {FakeSystem::fail(Call::read, 3, EIO)}, false},
      {"config_unlocked", {FakeSystem::fail(Call::flock, 1, ENOLCK)}, false},
      {"write_failed_and_put_back",
       {FakeSystem::takeOnly(Call::pwrite, 1, 1), FakeSystem::fail(Call::pwrite, 2, EIO)},
       false},
  };
  for (const Case& c : cases) {
    for (const int lowest : {0, 3}) {
      FakeRun run("us\nde\n", "a = 1\nkb_layout = us\nb = 2\n");
      run.system.lowestDescriptor = lowest;
      run.system.faults = c.faults;
      EXPECT_EQ(run.cycle().ok(), c.ok) << c.name;
      EXPECT_EQ(run.config(), c.ok ? "a = 1\nkb_layout = de\nb = 2\n" : "a = 1\nkb_layout = us\nb = 2\n") << c.name;
      EXPECT_EQ(run.system.openDescriptors(), 0U) << c.name << ", lowest descriptor " << lowest;
      EXPECT_EQ(run.system.descriptorsAtEachOpen.front(), 0U) << c.name;
      if (run.system.descriptorsAtEachOpen.size() > 1) {
        EXPECT_EQ(run.system.descriptorsAtEachOpen[1], 0U) << c.name << ", lowest descriptor " << lowest;
      }
    }
  }
}

}  // namespace
}  // namespace kbrotate
