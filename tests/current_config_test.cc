// The configuration file's read and write, on a file system that fails on
// demand.
#include "cycling/current_config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "cycling/cycle.h"
#include "fake_system.h"
#include "support.h"

namespace kbrotate {
namespace {

using testing::PrintTo;

using testing::FakeSystem;
using Call = FakeSystem::Call;
constexpr auto fail = &FakeSystem::fail;
constexpr auto takeOnly = &FakeSystem::takeOnly;
using namespace std::chrono_literals;

constexpr auto noWait = 0ms;

// A run on the fake files "/l" (the layout list) and "/c" (the configuration).
struct FakeRun {
  FakeSystem system;

  FakeRun(std::string layouts, std::string config) {
    system.files["/l"] = {std::move(layouts)};
    system.files["/c"] = {std::move(config)};
  }

  Status cycle(std::chrono::milliseconds lockTimeout = noWait) {
    return cycleKbLayout("/c", "/l", system, lockTimeout);
  }
  [[nodiscard]] const std::string& config() { return system.files["/c"].bytes; }
  [[nodiscard]] std::vector<Call> changingCalls() const {
    std::vector<Call> calls;
    calls.reserve(system.changes.size());
    for (const FakeSystem::Change& change : system.changes) {
      calls.push_back(change.call);
    }
    return calls;
  }
};

const std::string header = "# look and feel\ngeneral {\n    gaps = 5\n}\ninput {\n";
const std::string footer = "}\nbind = SUPER, Q, exec, kitty\n";

TEST(WriteNewConfigTest, SameLengthIsOneWriteOfTheChangedBytes) {
  FakeRun run("us\nde\n", header + "    kb_layout = us\n" + footer);
  ASSERT_TRUE(run.cycle().ok());
  EXPECT_EQ(run.config(), header + "    kb_layout = de\n" + footer);
  ASSERT_EQ(run.changingCalls(), std::vector<Call>{Call::pwrite});
  EXPECT_EQ(run.system.changes[0].offset, header.size() + 16);
  EXPECT_EQ(run.system.changes[0].length, 2U);
  EXPECT_EQ(run.system.count(Call::fdatasync), 0);
}

TEST(WriteNewConfigTest, GrowingIsOneWriteToTheNewEnd) {
  FakeRun run("us\ncolemak\n", header + "    kb_layout = us\n" + footer);
  ASSERT_TRUE(run.cycle().ok());
  EXPECT_EQ(run.config(), header + "    kb_layout = colemak\n" + footer);
  ASSERT_EQ(run.changingCalls(), std::vector<Call>{Call::pwrite});
  EXPECT_EQ(run.system.changes[0].offset, header.size() + 16);
  EXPECT_EQ(run.system.count(Call::fdatasync), 0);
}

TEST(WriteNewConfigTest, ShrinkingPadsWithLineFeedsFlushesThenCuts) {
  FakeRun run("colemak\nus\n", header + "    kb_layout = colemak\r\n" + footer);
  ASSERT_TRUE(run.cycle().ok());
  const std::string expected = header + "    kb_layout = us\n" + footer;
  EXPECT_EQ(run.config(), expected);
  ASSERT_EQ(run.changingCalls(), (std::vector<Call>{Call::pwrite, Call::ftruncate}));
  EXPECT_EQ(run.system.changes[0].bytes, expected + std::string(6, '\n'));
  EXPECT_EQ(run.system.count(Call::fdatasync), 1);
}

TEST(WriteNewConfigTest, NothingToChangeTouchesNothing) {
  FakeRun run("us\nde\n", header + "    kb_layout = fr\n" + footer);
  ASSERT_TRUE(run.cycle().ok());
  EXPECT_TRUE(run.system.changes.empty());
}

TEST(WriteNewConfigTest, ADeviceGetsTheWholeNewContent) {
  FakeRun run("us\nde\n", "kb_layout = us\r\n");
  run.system.files["/c"].type = S_IFCHR;
  ASSERT_TRUE(run.cycle().ok());
  // The fake device keeps what it is given after what was read from it.
  EXPECT_EQ(run.config(), "kb_layout = us\r\nkb_layout = de\n");
  EXPECT_EQ(run.changingCalls(), std::vector<Call>{Call::write});
}

TEST(WriteNewConfigTest, APipeFailsAtOnce) {
  FakeRun run("us\nde\n", "kb_layout = us\n");
  run.system.files["/c"].type = S_IFIFO;
  const Status status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "open /c: a pipe or socket cannot be rewritten in place");
  EXPECT_EQ(run.system.count(Call::flock), 0);
}

struct FaultCase {
  const char* name;
  std::string layouts;
  std::vector<FakeSystem::Fault> faults;
  std::size_t sizeLimit;
  std::string failure;  // "" for success
};

class WriteFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Whatever fails, the file ends with its previous or its new content, and the
// status says which.
TEST_P(WriteFaultTest, EndsWholeAndSaysHow) {
  const FaultCase& c = GetParam();
  const std::string previous = header + "    kb_layout = us\n" + footer;
  FakeRun run(c.layouts, previous);
  run.system.faults = c.faults;
  run.system.sizeLimit = c.sizeLimit;
  const Status status = run.cycle();
  if (c.failure.empty()) {
    ASSERT_TRUE(status.ok()) << status.error().text();
    EXPECT_NE(run.config(), previous);
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), c.failure);
    if (c.failure.find("failed too") == std::string::npos) {
      EXPECT_EQ(run.config(), previous);
    }
  }
}

constexpr std::size_t noLimit = std::numeric_limits<std::size_t>::max();
const std::string kept = " (the file keeps its previous content)";

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFaultTest,
    ::testing::Values(
        FaultCase{"write_fails_at_once",
                  "us\nde\n",
                  {fail(Call::pwrite, 1, EIO)},
                  noLimit,
                  "write /c: Input/output error" + kept},
        FaultCase{"write_takes_nothing",
                  "us\nde\n",
                  {takeOnly(Call::pwrite, 1, 0)},
                  noLimit,
                  "write /c: the system took no bytes" + kept},
        FaultCase{"short_write_then_no_space",
                  "us\ncolemak\n",
                  {takeOnly(Call::pwrite, 1, 3), fail(Call::pwrite, 2, ENOSPC)},
                  noLimit,
                  "write /c: No space left on device" + kept},
        FaultCase{"short_writes_finish",
                  "us\ncolemak\n",
                  {takeOnly(Call::pwrite, 1, 1), takeOnly(Call::pwrite, 2, 1)},
                  noLimit,
                  ""},
        FaultCase{"growing_past_the_size_limit", "us\ncolemak\n", {}, 100, "write /c: File too large" + kept},
        FaultCase{
            "flush_fails", "us\nx\n", {fail(Call::fdatasync, 1, EIO)}, noLimit, "write /c: Input/output error" + kept},
        FaultCase{"cut_fails",
                  "us\nx\n",
                  {fail(Call::ftruncate, 1, EPERM)},
                  noLimit,
                  "write /c: Operation not permitted" + kept},
        FaultCase{"interrupted_everywhere",
                  "us\nx\n",
                  {fail(Call::open, 1, EINTR), fail(Call::open, 2, EINTR), fail(Call::read, 1, EINTR),
                   fail(Call::flock, 1, EINTR), fail(Call::read, 2, EINTR), fail(Call::pwrite, 1, EINTR),
                   fail(Call::fdatasync, 1, EINTR), fail(Call::ftruncate, 1, EINTR)},
                  noLimit,
                  ""},
        FaultCase{"restore_write_fails",
                  "us\nx\n",
                  {fail(Call::ftruncate, 1, EPERM), fail(Call::pwrite, 2, EIO)},
                  noLimit,
                  "write /c: Operation not permitted (putting the previous content back failed too: write /c: "
                  "Input/output error)"},
        FaultCase{"restore_cut_fails",
                  "us\ncolemak\n",
                  {takeOnly(Call::pwrite, 1, 3), fail(Call::pwrite, 2, ENOSPC), fail(Call::ftruncate, 1, EIO)},
                  noLimit,
                  "write /c: No space left on device (putting the previous content back failed too: write /c: "
                  "Input/output error)"},
        FaultCase{"no_memory_to_grow_into",
                  "us\n" + std::string(200, 'c') + "\n",
                  {fail(Call::realloc, 3, ENOMEM)},
                  noLimit,
                  "write /c: Cannot allocate memory"},
        FaultCase{"lock_error", "us\nde\n", {fail(Call::flock, 1, ENOLCK)}, noLimit, "lock /c: No locks available"},
        FaultCase{"stat_error", "us\nde\n", {fail(Call::fstat, 2, EIO)}, noLimit, "stat /c: Input/output error"}),
    testing::CaseName());

TEST(ReadCurrentConfigTest, ALockedFileIsPolledFastThenLessOften) {
  FakeRun run("us\nde\n", "kb_layout = us\n");
  run.system.lockBusyFor = 9;
  ASSERT_TRUE(run.cycle(5000ms).ok());
  const std::vector<std::chrono::nanoseconds> expected = {500us, 1ms, 2ms, 4ms, 8ms, 16ms, 20ms, 20ms, 20ms};
  EXPECT_EQ(run.system.sleeps, expected);
  EXPECT_EQ(run.config(), "kb_layout = de\n");
}

TEST(ReadCurrentConfigTest, GivesUpWhenTheLockStaysTaken) {
  FakeRun run("us\nde\n", "kb_layout = us\n");
  run.system.lockBusyFor = 1000000;
  const Status status = run.cycle(50ms);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "another process holds a lock on /c; gave up after 50 ms and changed nothing");
  std::chrono::nanoseconds waited{0};
  for (const auto sleep : run.system.sleeps) {
    waited += sleep;
  }
  EXPECT_EQ(waited, 50ms);
  EXPECT_TRUE(run.system.changes.empty());
}

TEST(ReadCurrentConfigTest, TheLayoutListIsClosedBeforeTheConfigurationOpens) {
  FakeRun run("us\nde\n", "kb_layout = us\n");
  ASSERT_TRUE(run.cycle().ok());
  EXPECT_EQ(run.system.openAtOpen, (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(run.system.openDescriptors(), 0U);
}

TEST(ReadCurrentConfigTest, AReadOnlyFileIsReadBeforeItsWriteAccessFails) {
  FakeRun run("us\nde\n", "kb_layout = us\n");
  run.system.files["/c"].writable = false;
  Status status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "open /c: Permission denied");

  run.system.files["/c"].bytes = std::string(70000, 'x');
  status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "read /c: token too long: a line holds more than 65535 bytes");
  EXPECT_TRUE(run.system.changes.empty());
}

TEST(ReadCurrentConfigTest, AReadOnlyDeviceIsReadBlocking) {
  FakeRun run("us\nde\n", "kb_layout = us\n");
  run.system.files["/c"].writable = false;
  run.system.files["/c"].type = S_IFCHR;
  Status status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "open /c: Permission denied");
  EXPECT_EQ(run.system.count(Call::fcntl), 2);  // O_NONBLOCK read, then cleared

  run.system.faults = {fail(Call::fcntl, 3, EIO)};
  status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "open /c: Input/output error");
}

TEST(WriteNewConfigTest, ADeviceThatTakesNothingFails) {
  FakeRun run("us\nde\n", "kb_layout = us\n");
  run.system.files["/c"].type = S_IFCHR;
  run.system.faults = {takeOnly(Call::write, 1, 0)};
  const Status status = run.cycle();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "write /c: the system took no bytes");
}

}  // namespace
}  // namespace kbrotate
