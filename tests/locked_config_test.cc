// The configuration file read under its lock and written back in place, on a
// file system that fails, returns short or runs out of room on demand.
#include "cycling/locked_config.h"

#include <fcntl.h>
#include <linux/magic.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "cycling/new_config.h"
#include "fake_system.h"
#include "named_case.h"

namespace kbrotate {
namespace {

using test::FakeSystem;
using Call = FakeSystem::Call;
using Fault = FakeSystem::Fault;
constexpr auto fail = &FakeSystem::fail;
constexpr auto takeOnly = &FakeSystem::takeOnly;
using namespace std::chrono_literals;

const std::string kept = " (the file keeps its previous content)";
// File system types, as statfs gives them.
constexpr long ext4 = EXT4_SUPER_MAGIC;
constexpr long xfs = XFS_SUPER_MAGIC;
constexpr long btrfs = BTRFS_SUPER_MAGIC;
constexpr long overlay = OVERLAYFS_SUPER_MAGIC;
constexpr long fuse = FUSE_SUPER_MAGIC;
constexpr long tmpfs = TMPFS_MAGIC;
constexpr long ramfs = RAMFS_MAGIC;
// Two the kernel's headers may lack (bcachefs came into them after Debian
// 12's 6.1; ZFS is not part of the kernel), which the room check does not
// tell apart from a type it does not know.
constexpr long bcachefs = 0xca451a4e;
constexpr long zfs = 0x2fc12fc1;

// The configuration "/c" on the fake, switched as a run does: read under its
// lock, rewritten against a layout list, written back.
struct FakeConfig {
  FakeSystem system;

  // On btrfs, with quotas off.
  explicit FakeConfig(std::string content, mode_t type = S_IFREG) {
    system.files["/c"] = {std::move(content), type};
    system.addBtrfsSysfs();
  }

  Status switchBy(std::string_view layoutList) {
    TRY_ASSIGN(LockedConfig config, readCurrentConfig("/c", system));
    TRY_ASSIGN(RewrittenConfig rewritten, rewriteConfig(config.content.view(), test::layoutsOf(layoutList)));
    return writeNewConfig(config, std::move(rewritten.content));
  }

  [[nodiscard]] const std::string& content() { return system.files["/c"].bytes; }

  // Each call that changed the file, as (call, offset, length).
  struct Step {
    Call call;
    std::size_t offset;
    std::size_t length;
    bool operator==(const Step&) const = default;
  };
  [[nodiscard]] std::vector<Step> steps() const {
    std::vector<Step> steps;
    steps.reserve(system.changes.size());
    for (const FakeSystem::Change& change : system.changes) {
      steps.push_back({change.call, change.offset, change.length});
    }
    return steps;
  }
};

void PrintTo(const FakeConfig::Step& step, std::ostream* out) {
  const char* name = step.call == Call::pwrite ? "pwrite" : step.call == Call::write ? "write" : "ftruncate";
  *out << name << "(" << step.offset << ", " << step.length << ")";
}

using Step = FakeConfig::Step;

// A configuration whose target line sits between other settings.
const std::string header = "# look and feel\ngeneral {\n    gaps = 5\n}\ninput {\n";
const std::string footer = "}\nbind = SUPER, Q, exec, kitty\n";
const std::string withUs = header + "    kb_layout = us\n" + footer;
const std::size_t layoutAt = header.size() + 16;  // where "us" starts

// Checks `status`, of a switch of withUs in `c` named `name`: with no
// `failure`, a success that changed the file; else that failure, before the
// file was opened for writing, which leaves it as it was.
void expectSwitchedOrRefused(FakeConfig& c, const Status& status, const std::string& failure, const std::string& name) {
  if (failure.empty()) {
    EXPECT_TRUE(status.ok()) << name << ": " << status.error().text();
    EXPECT_NE(c.content(), withUs) << name;
  } else {
    ASSERT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.error().text(), failure) << name;
    EXPECT_EQ(c.system.writingOpens(), 0) << name;
    EXPECT_EQ(c.content(), withUs) << name;
  }
}

TEST(ReadCurrentConfigTest, OpensForReadingOnlyAndLocksBeforeItReads) {
  FakeConfig c(withUs);
  Result<LockedConfig> config = readCurrentConfig("/c", c.system);
  ASSERT_TRUE(config.ok()) << config.error().text();
  EXPECT_EQ(config.value().content.view(), withUs);
  EXPECT_EQ(c.system.flagsAtEachOpen, std::vector<int>{O_RDONLY | O_NONBLOCK | O_CLOEXEC});
  const std::vector<Call>& calls = c.system.calls;
  const auto lock = std::find(calls.begin(), calls.end(), Call::flock);
  ASSERT_NE(lock, calls.end());
  EXPECT_EQ(std::find(calls.begin(), lock, Call::read), lock) << "read before the lock";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), Call::flock), 1);
}

// Runs queued behind a key press hold the lock for about a millisecond
// each: a run must take the lock soon after it is let go, without spinning
// on it meanwhile.
TEST(ReadCurrentConfigTest, TakesTheLockSoonAfterItIsLetGoAndSleepsMeanwhile) {
  for (const std::chrono::nanoseconds heldFor :
       {std::chrono::nanoseconds(300us), std::chrono::nanoseconds(40ms), std::chrono::nanoseconds(3s)}) {
    FakeConfig c("kb_layout = us\n");
    c.system.lockHeldFor = heldFor;
    ASSERT_TRUE(c.switchBy("us\nde\n").ok());
    EXPECT_EQ(c.content(), "kb_layout = de\n");
    std::chrono::nanoseconds waited{0};
    for (const auto sleep : c.system.sleeps) {
      waited += sleep;
    }
    EXPECT_GE(waited, heldFor);
    EXPECT_LE(waited, heldFor + 25ms) << "taken too late after it was let go";
    EXPECT_LE(c.system.count(Call::flock), 12 + heldFor / 20ms) << "polled too often";
  }
}

TEST(ReadCurrentConfigTest, GivesUpWhenTheLockStaysTakenForFiveSeconds) {
  FakeConfig c("kb_layout = us\n");
  c.system.lockBusyFor = std::numeric_limits<int>::max();
  const Status status = c.switchBy("us\nde\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "another process holds a lock on /c; gave up after 5 s and changed nothing");
  std::chrono::nanoseconds waited{0};
  for (const auto sleep : c.system.sleeps) {
    waited += sleep;
  }
  EXPECT_EQ(waited, 5s);
  EXPECT_EQ(c.system.writingOpens(), 0);
  EXPECT_TRUE(c.system.changes.empty());
}

TEST(ReadCurrentConfigTest, APipeOrSocketFailsAtOnce) {
  for (const mode_t type : {mode_t{S_IFIFO}, mode_t{S_IFSOCK}}) {
    FakeConfig c("kb_layout = us\n", type);
    const Status status = c.switchBy("us\nde\n");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "open /c: a pipe or socket cannot be rewritten in place");
    EXPECT_EQ(c.system.count(Call::flock), 0);
    EXPECT_EQ(c.system.count(Call::read), 0);
  }
}

// A terminal is read to its end: a read that does not wait would find no
// input yet.
TEST(ReadCurrentConfigTest, ADeviceIsReadBlocking) {
  FakeConfig c("kb_layout = us\n", S_IFCHR);
  ASSERT_TRUE(c.switchBy("us\nde\n").ok());
  EXPECT_EQ(c.content(), "kb_layout = de\n");

  FakeConfig failing("kb_layout = us\n", S_IFCHR);
  failing.system.faults = {fail(Call::fcntl, 2, EIO)};
  const Status status = failing.switchBy("us\nde\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "fcntl /c: Input/output error");
}

// A device that nobody writes to, or whose writer never ends it (a terminal
// nobody types on, or one typed on without the end-of-file character), is
// given up on 5 s after the lock, before anything is written to it.
TEST(ReadCurrentConfigTest, ADeviceIsHeldToFiveSeconds) {
  for (const bool typedOn : {false, true}) {
    FakeConfig c("kb_layout = us\n", S_IFCHR);
    c.system.files["/c"].writerComes = typedOn;
    c.system.files["/c"].writerStays = true;
    const Status status = c.switchBy("us\nde\n");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), typedOn ? "read /c: the device did not end within 5 s"
                                             : "read /c: nothing was written to the device within 5 s");
    EXPECT_EQ(c.system.now().time_since_epoch(), 5s);
    EXPECT_EQ(c.system.writingOpens(), 0);
  }
}

// A device that takes nothing (a terminal whose output is stopped) is given
// up on 5 s after the write began; one that takes the bytes a while later,
// after an EAGAIN, or a byte at a time, gets them all.
TEST(WriteNewConfigTest, ADeviceThatTakesNothingIsGivenUpOnAfterFiveSeconds) {
  FakeConfig stopped("kb_layout = us\n", S_IFCHR);
  stopped.system.files["/c"].takesBytes = false;
  const Status status = stopped.switchBy("us\nde\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "write /c: the device took nothing more within 5 s");
  EXPECT_EQ(stopped.system.now().time_since_epoch(), 5s);

  FakeConfig slow("kb_layout = us\n", S_IFCHR);
  slow.system.faults = {fail(Call::write, 1, EAGAIN), fail(Call::write, 2, EINTR)};
  ASSERT_TRUE(slow.switchBy("us\nde\n").ok());
  EXPECT_EQ(slow.content(), "kb_layout = de\n");
  EXPECT_EQ(slow.system.count(Call::write), 4);  // refused, interrupted, then the two parts

  FakeConfig narrow("kb_layout = us\n", S_IFCHR);
  narrow.system.faults = {takeOnly(Call::write, 1, 1), takeOnly(Call::write, 2, 1)};
  ASSERT_TRUE(narrow.switchBy("us\nde\n").ok());
  EXPECT_EQ(narrow.content(), "kb_layout = de\n");
}

// A device that goes on and on is given up on past 64 MiB, before anything
// is written to it.
TEST(ReadCurrentConfigTest, ADeviceLongerThan64MiBFails) {
  std::string endless(std::size_t{65} << 20, 'x');
  for (std::size_t i = 99; i < endless.size(); i += 100) {
    endless[i] = '\n';
  }
  endless.replace(0, 15, "kb_layout = us\n");
  FakeConfig c(std::move(endless), S_IFCHR);
  const Status status = c.switchBy("us\nde\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "read /c: more than 64 MiB");
  EXPECT_EQ(c.system.writingOpens(), 0);
  EXPECT_TRUE(c.system.changes.empty());
}

TEST(WriteNewConfigTest, SameLengthIsOneWriteOfTheChangedBytes) {
  FakeConfig c(withUs);
  ASSERT_TRUE(c.switchBy("us\nde\n").ok());
  EXPECT_EQ(c.content(), header + "    kb_layout = de\n" + footer);
  EXPECT_EQ(c.steps(), (std::vector<Step>{{Call::pwrite, layoutAt, 2}}));
  EXPECT_EQ(c.system.count(Call::fdatasync), 0);
}

TEST(WriteNewConfigTest, GrowingIsOneWriteToTheNewEnd) {
  FakeConfig c(withUs);
  ASSERT_TRUE(c.switchBy("us\ncolemak\n").ok());
  const std::string next = header + "    kb_layout = colemak\n" + footer;
  EXPECT_EQ(c.content(), next);
  EXPECT_EQ(c.steps(), (std::vector<Step>{{Call::pwrite, layoutAt, next.size() - layoutAt}}));
  EXPECT_EQ(c.system.count(Call::fdatasync), 0);
}

TEST(WriteNewConfigTest, ShrinkingPadsWithLineFeedsFlushesThenCuts) {
  const std::string previous = header + "    kb_layout = colemak\r\n" + footer;
  FakeConfig c(previous);
  ASSERT_TRUE(c.switchBy("colemak\nus\n").ok());
  const std::string next = header + "    kb_layout = us\n" + footer;
  EXPECT_EQ(c.content(), next);
  EXPECT_EQ(c.steps(), (std::vector<Step>{{Call::pwrite, layoutAt, previous.size() - layoutAt},
                                          {Call::ftruncate, next.size(), 0}}));
  EXPECT_EQ(c.system.changes[0].bytes, next + std::string(6, '\n'));
  EXPECT_EQ(c.system.count(Call::fdatasync), 1);
}

// A carriage return that goes shrinks the file by one byte: one line feed of
// padding while it shrinks, then the cut.
TEST(WriteNewConfigTest, ShrinkingByOneBytePadsWithOneLineFeed) {
  const std::string previous = header + "    kb_layout = us\r\n" + footer;
  FakeConfig c(previous);
  ASSERT_TRUE(c.switchBy("de\nfr\n").ok());  // "us" stays; only the line end changes
  const std::string next = header + "    kb_layout = us\n" + footer;
  EXPECT_EQ(c.content(), next);
  ASSERT_EQ(c.system.changes.size(), 2U);
  EXPECT_EQ(c.system.changes[0].bytes, next + "\n");
  EXPECT_EQ(c.steps()[1], (Step{Call::ftruncate, next.size(), 0}));

  // The same where the previous last byte is no line feed (two carriage
  // returns go, the last line gains one): the padding, not that byte, is what
  // follows the new content while it shrinks.
  FakeConfig unended("a\r\nb\r\nkb_layout = us\nz");
  ASSERT_TRUE(unended.switchBy("us\nde\n").ok());
  EXPECT_EQ(unended.content(), "a\nb\nkb_layout = de\nz\n");
  ASSERT_EQ(unended.system.changes.size(), 2U);
  EXPECT_EQ(unended.system.changes[0].bytes, "a\nb\nkb_layout = de\nz\n\n");
}

// A run that changes nothing does not even open the file for writing, so a
// watcher sees no save; a file it may not write is then no failure.
TEST(WriteNewConfigTest, NothingToChangeNeverOpensForWriting) {
  for (const bool writable : {true, false}) {
    FakeConfig c(withUs);
    c.system.files["/c"].writable = writable;
    const Status status = c.switchBy("de\nfr\n");  // "us" is not in the list
    ASSERT_TRUE(status.ok()) << status.error().text();
    EXPECT_EQ(c.system.writingOpens(), 0);
    EXPECT_TRUE(c.system.changes.empty());
  }
}

TEST(WriteNewConfigTest, AnUnwritableFileThatMustChangeFailsUnchanged) {
  FakeConfig c(withUs);
  c.system.files["/c"].writable = false;
  const Status status = c.switchBy("us\nde\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "open /c: Permission denied" + kept);
  EXPECT_EQ(c.content(), withUs);
}

// An editor that saves by renaming puts a new file at the path between the
// read and the write: it must not get content made from the old one.
// The new file has another inode number, or the same one on another file
// system (the first of its paths, "/c" is inode 1 on device 1).
TEST(WriteNewConfigTest, AnotherFileInItsPlaceIsLeftAlone) {
  struct Case {
    const char* name;
    ino_t inode;
    dev_t device;
  };
  const std::string saved = header + "    kb_layout = fr\n" + footer;
  for (const Case& k : {Case{"another inode", 1000, 1}, Case{"another file system", 1, 2}}) {
    FakeConfig c(withUs);
    FakeSystem::FakeFile replacing{saved, S_IFREG, true, k.inode};
    replacing.device = k.device;
    c.system.replacement = FakeSystem::Replacement{2, "/c", replacing};
    const Status status = c.switchBy("us\nde\n");
    ASSERT_FALSE(status.ok()) << k.name;
    EXPECT_EQ(status.error().text(), "write /c: another file took its place while it was read" + kept) << k.name;
    EXPECT_EQ(c.content(), saved) << k.name;
    EXPECT_TRUE(c.system.changes.empty()) << k.name;
  }
}

TEST(WriteNewConfigTest, ADeviceGetsTheWholeNewContent) {
  FakeConfig c("kb_layout = us\r\n", S_IFCHR);
  ASSERT_TRUE(c.switchBy("us\nde\n").ok());
  // Written from its start through a descriptor of its own; the fake device
  // keeps the byte the new content no longer reaches.
  EXPECT_EQ(c.content(), "kb_layout = de\n\n");
  EXPECT_EQ(c.steps(), (std::vector<Step>{{Call::write, 0, 12}, {Call::write, 12, 3}}));
  EXPECT_EQ(c.system.count(Call::fstatfs) + c.system.count(Call::getrlimit), 0);
}

// A device has no content of its own to keep: one whose content needs no
// change is given it back whole all the same.
TEST(WriteNewConfigTest, ADeviceThatNeedsNoChangeGetsItsContentBack) {
  FakeConfig c("kb_layout = fr\n", S_IFCHR);
  ASSERT_TRUE(c.switchBy("us\nde\n").ok());
  EXPECT_EQ(c.steps(), (std::vector<Step>{{Call::write, 0, 15}}));
  EXPECT_EQ(c.content(), "kb_layout = fr\n");
}

TEST(WriteNewConfigTest, ADeviceThatTakesNothingFails) {
  FakeConfig c("kb_layout = us\n", S_IFCHR);
  c.system.faults = {takeOnly(Call::write, 1, 0)};
  const Status status = c.switchBy("us\nde\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), "write /c: the system took no bytes");
}

// The file-size limit against the end of the write, which for a shrinking
// switch is the previous end: at the end is enough; a byte short changes
// nothing at all.
struct SizeLimitCase : test::NamedCase<SizeLimitCase> {
  std::string from;
  std::string to;
  std::size_t writeEnd;  // of a write into `header + "    kb_layout = FROM\n" + footer`
};

class SizeLimitTest : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(SizeLimitTest, IsCheckedAgainstTheEndOfTheWrite) {
  const SizeLimitCase& p = GetParam();
  const std::string previous = header + "    kb_layout = " + p.from + "\n" + footer;
  const std::string next = header + "    kb_layout = " + p.to + "\n" + footer;
  for (const std::size_t limit : {p.writeEnd, p.writeEnd - 1}) {
    FakeConfig c(previous);
    c.system.sizeLimit = limit;
    const Status status = c.switchBy(p.from + "\n" + p.to + "\n");
    if (limit == p.writeEnd) {
      ASSERT_TRUE(status.ok()) << status.error().text();
      EXPECT_EQ(c.content(), next);
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().text(), "write /c: the new content would pass the file-size limit of " +
                                           std::to_string(limit) + " bytes" + kept);
      EXPECT_EQ(c.content(), previous);
      EXPECT_EQ(c.system.count(Call::pwrite), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Switches, SizeLimitTest,
                         ::testing::Values(SizeLimitCase{"same_length", "us", "de", layoutAt + 2},
                                           SizeLimitCase{"growing", "us", "colemak", withUs.size() + 5},
                                           SizeLimitCase{"shrinking", "colemak", "us", withUs.size() + 5}),
                         test::CaseName());

// The free space against the blocks a write takes, plus a margin of the
// file system's type: where blocks are overwritten in place, those past the
// blocks the file holds, and an eighth more on ext4, 96 KiB and the reserve
// for its extent tree more on XFS, nothing more on tmpfs and ramfs;
// everywhere else every block of the span and 96 KiB more, on btrfs a
// metadata node (16 KiB) more. A file system that counts no blocks is not
// asked. A refusal opens nothing for writing.
struct FreeSpaceCase : test::NamedCase<FreeSpaceCase> {
  long fileSystemType;
  std::size_t growth;      // bytes the switch adds to a file of 4000 bytes
  std::size_t freeBlocks;  // of 4 KiB
  std::string failure;     // "" when the switch goes through
  std::size_t totalBlocks = 1U << 20;
};

class FreeSpaceTest : public ::testing::TestWithParam<FreeSpaceCase> {};

TEST_P(FreeSpaceTest, IsCheckedBeforeTheFirstByteChanges) {
  const FreeSpaceCase& p = GetParam();
  std::string previous = std::string(3984, '#') + "\nkb_layout = us\n";  // 4000 bytes: one block
  FakeConfig c(previous);
  c.system.fileSystemType = p.fileSystemType;
  c.system.freeBlocks = p.freeBlocks;
  c.system.totalBlocks = p.totalBlocks;
  const Status status = c.switchBy("us\nd" + std::string(p.growth + 1, 'e') + "\n");
  if (p.failure.empty()) {
    ASSERT_TRUE(status.ok()) << status.error().text();
    EXPECT_EQ(c.content().size(), previous.size() + p.growth);
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "write /c: not enough free space to rewrite it safely (" + p.failure + ")" + kept);
    EXPECT_EQ(c.content(), previous);
    EXPECT_EQ(c.system.writingOpens(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeSpaceTest,
    ::testing::Values(FreeSpaceCase{"growth_within_the_last_block", ext4, 96, 0, ""},
                      FreeSpaceCase{"growth_into_a_new_block", ext4, 97, 1, "8 KiB needed, 4 KiB free"},
                      FreeSpaceCase{"new_block_and_the_margin_free", ext4, 97, 2, ""},
                      FreeSpaceCase{"xfs_growth_into_a_new_block", xfs, 97, 31, "128 KiB needed, 124 KiB free"},
                      FreeSpaceCase{"xfs_new_block_and_the_margin_free", xfs, 97, 32, ""},
                      FreeSpaceCase{"tmpfs_growth_into_a_new_block", tmpfs, 97, 0, "4 KiB needed, 0 KiB free"},
                      FreeSpaceCase{"tmpfs_new_block_free", tmpfs, 97, 1, ""},
                      FreeSpaceCase{"ramfs_growth_into_a_new_block", ramfs, 97, 0, "4 KiB needed, 0 KiB free"},
                      FreeSpaceCase{"ramfs_new_block_free", ramfs, 97, 1, ""},
                      FreeSpaceCase{"btrfs_copy_within_the_last_block", btrfs, 0, 4, "20 KiB needed, 16 KiB free"},
                      FreeSpaceCase{"btrfs_copy_with_room", btrfs, 0, 5, ""},
                      FreeSpaceCase{"btrfs_copy_into_a_new_block", btrfs, 97, 5, "24 KiB needed, 20 KiB free"},
                      FreeSpaceCase{"copy_counted_within_the_last_block", fuse, 0, 24, "100 KiB needed, 96 KiB free"},
                      FreeSpaceCase{"copy_counted_with_room", fuse, 0, 25, ""},
                      FreeSpaceCase{"no_blocks_counted", fuse, 97, 0, "", 0}),
    test::CaseName());

// A file whose last byte lies at the start of a block holds that block: a
// growth that stays inside it takes no room, even with none free.
TEST(FreeSpaceTest, TheBlockOfTheLastByteIsHeld) {
  const std::string previous = std::string(8178, '#') + "\nkb_layout = us";  // 8193 bytes
  FakeConfig c(previous);
  c.system.freeBlocks = 0;
  const Status status = c.switchBy("us\ncolemak\n");  // to 8199 bytes, from byte 8191
  ASSERT_TRUE(status.ok()) << status.error().text();
  EXPECT_EQ(c.content(), std::string(8178, '#') + "\nkb_layout = colemak\n");
}

// XFS's reserve for the extent tree depends on the block size: with 2 KiB
// blocks its tree may grow to 9 levels, and a growth into one new block
// takes that block, 96 KiB and 9 blocks.
TEST(FreeSpaceTest, XfsWithSmallerBlocksReservesADeeperTree) {
  const std::string previous = std::string(3984, '#') + "\nkb_layout = us\n";  // 4000 bytes
  for (const std::size_t freeBlocks : {std::size_t{58}, std::size_t{57}}) {
    FakeConfig c(previous);
    c.system.fileSystemType = xfs;
    c.system.blockSize = 2048;
    c.system.freeBlocks = freeBlocks;
    const Status status = c.switchBy("us\nd" + std::string(98, 'e') + "\n");  // 4097 bytes
    if (freeBlocks == 58) {
      EXPECT_TRUE(status.ok()) << status.error().text();
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(),
              "write /c: not enough free space to rewrite it safely (116 KiB needed, 114 KiB free)" + kept);
  }
}

// Where blocks are overwritten in place, a hole inside the span takes new
// blocks as growth does, wherever it lies: between the first change and
// blocks of data after it.
TEST(FreeSpaceTest, HolesInsideTheSpanAreCounted) {
  // The target line in the first block, a hole of 8 blocks, two blocks of data.
  std::string previous = "kb_layout = us\n" + std::string(4096 - 15, '#');
  previous.append(std::size_t{8} * 4096, '\0').append(std::size_t{2} * 4096 - 100, '#').push_back('\n');
  for (const std::size_t freeBlocks : {std::size_t{8}, std::size_t{9}}) {
    FakeConfig c(previous);
    c.system.files["/c"].holes = {{4096, 8 * 4096}};
    c.system.freeBlocks = freeBlocks;
    const Status status = c.switchBy("us\ncolemak\n");  // grows within the last block
    if (freeBlocks == 9) {                              // 8 blocks and the margin of one
      EXPECT_TRUE(status.ok()) << status.error().text();
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(),
              "write /c: not enough free space to rewrite it safely (36 KiB needed, 32 KiB free)" + kept);
    EXPECT_TRUE(c.system.changes.empty());
    EXPECT_EQ(c.system.writingOpens(), 0);
  }
}

// ext4 may hold a small file in its inode, where SEEK_DATA shows data that
// no block holds: a switch that grows it may need a block for all of it. One
// that keeps its length or shrinks it stays in the inode, and does not ask.
TEST(FreeSpaceTest, AFileHeldInTheInodeNeedsBlocksToGrow) {
  struct Case {
    const char* name;
    const char* layouts;
    std::string failure;  // "" when the switch goes through
  };
  const Case cases[] = {
      {"grows", "us\ncolemak\n",
       "write /c: not enough free space to rewrite it safely (8 KiB needed, 0 KiB free)" + kept},
      {"same_length", "us\nde\n", ""},
      {"shrinks", "us\nb\n", ""},
  };
  for (const Case& k : cases) {
    FakeConfig c("kb_layout = us\n");
    c.system.files["/c"].inlineData = true;
    c.system.freeBlocks = 0;
    const Status status = c.switchBy(k.layouts);
    EXPECT_EQ(c.system.count(Call::ioctl), k.failure.empty() ? 0 : 1) << k.name;
    if (k.failure.empty()) {
      EXPECT_TRUE(status.ok()) << k.name << ": " << status.error().text();
      continue;
    }
    ASSERT_FALSE(status.ok()) << k.name;
    EXPECT_EQ(status.error().text(), k.failure);
    EXPECT_EQ(c.content(), "kb_layout = us\n");
    EXPECT_EQ(c.system.writingOpens(), 0) << k.name;
  }
}

// A file system that cannot tell whether a file is held in its inode holds
// none there; any other failure to ask stops the switch before the open for
// writing.
TEST(FreeSpaceTest, InlineDataThatCannotBeAskedFor) {
  for (const int errnum : {ENOTTY, EOPNOTSUPP, EINVAL, EIO}) {
    FakeConfig c("kb_layout = us\n");
    c.system.files["/c"].inlineData = true;
    c.system.freeBlocks = 0;
    c.system.faults.push_back(FakeSystem::fail(Call::ioctl, 1, errnum));
    const Status status = c.switchBy("us\ncolemak\n");  // within the block it would have
    if (errnum != EIO) {
      EXPECT_TRUE(status.ok()) << errnum << ": " << status.error().text();
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "ioctl /c: Input/output error" + kept);
    EXPECT_EQ(c.system.writingOpens(), 0);
  }
}

// XFS sets aside blocks for the extent tree of each separate run of new
// blocks when the write is made: 7 blocks a run with blocks of 4 KiB (a run
// short enough for a line of the file). Runs that touch make one.
TEST(FreeSpaceTest, XfsCountsTheTreeOfEachRunOfNewBlocks) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> holes;  // in blocks
    std::size_t needed;                                      // in blocks: new, margin and tree
  };
  const Case cases[] = {
      {"one_hole", {{1, 1}}, 1 + 24 + 7},
      {"eight_holes", {{1, 1}, {3, 1}, {5, 1}, {7, 1}, {9, 1}, {11, 1}, {13, 1}, {15, 1}}, 8 + 24 + 8 * 7},
      {"two_holes_that_touch", {{1, 1}, {2, 1}}, 2 + 24 + 7},
      {"a_hole_of_15_blocks", {{1, 15}}, 15 + 24 + 7},
  };
  for (const Case& k : cases) {
    const std::size_t blocks = k.holes.back().first + k.holes.back().second + 2;
    std::string previous(blocks * 4096 - 100, '#');  // ends in its last block
    for (std::size_t end = 63; end < previous.size(); end += 64) {
      previous[end] = '\n';
    }
    previous.replace(0, 15, "kb_layout = us\n");
    for (const auto& [at, length] : k.holes) {
      std::fill_n(previous.begin() + static_cast<std::ptrdiff_t>(at * 4096), length * 4096, '\0');
    }
    for (const std::size_t freeBlocks : {k.needed - 1, k.needed}) {
      FakeConfig c(previous);
      c.system.fileSystemType = xfs;
      for (const auto& [at, length] : k.holes) {
        c.system.files["/c"].holes.emplace_back(at * 4096, length * 4096);
      }
      c.system.freeBlocks = freeBlocks;
      const Status status = c.switchBy("us\ncolemak\n");  // a span from the first block to the end
      if (freeBlocks == k.needed) {
        EXPECT_TRUE(status.ok()) << k.name << ": " << status.error().text();
        continue;
      }
      ASSERT_FALSE(status.ok()) << k.name;
      EXPECT_EQ(status.error().text(), "write /c: not enough free space to rewrite it safely (" +
                                           std::to_string(k.needed * 4) + " KiB needed, " +
                                           std::to_string(freeBlocks * 4) + " KiB free)" + kept)
          << k.name;
      EXPECT_EQ(c.system.writingOpens(), 0) << k.name;
    }
  }
}

// A long run of new blocks takes, beside the tree's levels, two blocks for
// each block of 251 records it fills: 18 target lines that grow by 60,000
// bytes each add 264 blocks past the end.
TEST(FreeSpaceTest, XfsCountsTheRecordsOfALongRun) {
  std::string previous = "input {\n";
  for (int i = 0; i < 18; ++i) {
    previous += "    kb_layout = us\n";
  }
  previous += "}\n";
  const std::string layouts = "us\n" + std::string(60000, 'x') + "\n";
  const std::size_t grown = previous.size() + std::size_t{18} * (60000 - 2);
  const std::size_t fresh = (grown + 4095) / 4096 - 1;  // past the one block the file holds
  const std::size_t needed = fresh + 24 + 7 + 2 * (fresh / 251);
  for (const std::size_t freeBlocks : {needed - 1, needed}) {
    FakeConfig c(previous);
    c.system.fileSystemType = xfs;
    c.system.freeBlocks = freeBlocks;
    const Status status = c.switchBy(layouts);
    if (freeBlocks == needed) {
      ASSERT_TRUE(status.ok()) << status.error().text();
      EXPECT_EQ(c.content().size(), grown);
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "write /c: not enough free space to rewrite it safely (" +
                                         std::to_string(needed * 4) + " KiB needed, " + std::to_string(freeBlocks * 4) +
                                         " KiB free)" + kept);
  }
}

// Where blocks are copied when overwritten, or nobody knows, the free space
// must hold every block of the span and a margin: a same-length switch
// within one block takes 100 KiB (20 KiB on btrfs, whose margin is a node;
// 128 KiB on XFS, for its extent tree). It is checked before the file is
// opened for writing, and nothing touches the pages first.
struct CareCase : test::NamedCase<CareCase> {
  long fileSystemType;
  bool sharesBlocks;   // with another file, as a reflinked copy does
  std::size_t needed;  // free blocks of 4 KiB the switch needs
};

class OverwriteCareTest : public ::testing::TestWithParam<CareCase> {};

TEST_P(OverwriteCareTest, EachFileSystemGetsWhatItsOverwritesNeed) {
  const CareCase& p = GetParam();
  const std::string switched = header + "    kb_layout = de\n" + footer;
  for (const std::size_t freeBlocks : {p.needed, p.needed - std::min<std::size_t>(p.needed, 1)}) {
    FakeConfig c(withUs);
    c.system.fileSystemType = p.fileSystemType;
    c.system.files["/c"].sharesBlocks = p.sharesBlocks;
    c.system.freeBlocks = freeBlocks;
    const Status status = c.switchBy("us\nde\n");
    if (freeBlocks == p.needed) {
      ASSERT_TRUE(status.ok()) << status.error().text();
      EXPECT_EQ(c.content(), switched);
      EXPECT_EQ(c.steps(), (std::vector<Step>{{Call::pwrite, layoutAt, 2}}));  // one change event
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), "write /c: not enough free space to rewrite it safely (" +
                                         std::to_string(p.needed * 4) + " KiB needed, " +
                                         std::to_string(freeBlocks * 4) + " KiB free)" + kept);
    EXPECT_EQ(c.system.writingOpens(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OverwriteCareTest,
                         ::testing::Values(CareCase{"ext4", ext4, false, 0}, CareCase{"xfs", xfs, false, 0},
                                           CareCase{"btrfs", btrfs, false, 5},
                                           CareCase{"btrfs_snapshot", btrfs, true, 5},
                                           CareCase{"bcachefs", bcachefs, false, 25}, CareCase{"zfs", zfs, false, 25},
                                           CareCase{"overlay", overlay, false, 25},
                                           CareCase{"overlay_over_shared_blocks", overlay, true, 25},
                                           CareCase{"xfs_reflinked", xfs, true, 32}, CareCase{"fuse", fuse, false, 25}),
                         test::CaseName());

// A change of one byte rewrites a whole block all the same: where blocks are
// copied when overwritten, it gets the care a longer one gets.
TEST(OverwriteCareTest, AOneByteChangeGetsTheSameCare) {
  struct Case {
    const char* name;
    long fileSystemType;
    bool sharesBlocks;
    std::string failure;  // "" when the switch is made
  };
  const Case cases[] = {
      {"ext4", ext4, false, ""},
      {"btrfs", btrfs, false,
       "write /c: not enough free space to rewrite it safely (20 KiB needed, 0 KiB free)" + kept},
      {"xfs_reflinked", xfs, true,
       "write /c: not enough free space to rewrite it safely (128 KiB needed, 0 KiB free)" + kept},
  };
  for (const Case& k : cases) {
    FakeConfig c(withUs);
    c.system.fileSystemType = k.fileSystemType;
    c.system.files["/c"].sharesBlocks = k.sharesBlocks;
    c.system.freeBlocks = 0;
    const Status status = c.switchBy("us\nua\n");  // "us" to "ua": one byte
    if (k.failure.empty()) {
      EXPECT_TRUE(status.ok()) << k.name << ": " << status.error().text();
      EXPECT_EQ(c.steps(), (std::vector<Step>{{Call::pwrite, layoutAt + 1, 1}})) << k.name;
    } else {
      ASSERT_FALSE(status.ok()) << k.name;
      EXPECT_EQ(status.error().text(), k.failure);
      EXPECT_EQ(c.content(), withUs) << k.name;
    }
  }
}

// A file system that cannot list its extents shares none that it knows of;
// any other failure to list them stops the switch before a byte changes.
TEST(OverwriteCareTest, ExtentsThatCannotBeListed) {
  struct Case {
    int errnum;
    std::string failure;  // "" when the switch is made
  };
  const Case cases[] = {
      {EOPNOTSUPP, ""},
      {ENOTTY, ""},
      {EINVAL, ""},
      {EIO, "fiemap /c: Input/output error" + kept},
  };
  for (const Case& k : cases) {
    FakeConfig c(withUs);
    c.system.fileSystemType = xfs;
    c.system.freeBlocks = 0;
    c.system.faults.push_back(FakeSystem::fail(Call::ioctl, 1, k.errnum));
    const Status status = c.switchBy("us\nde\n");
    if (k.failure.empty()) {
      EXPECT_TRUE(status.ok()) << k.errnum << ": " << status.error().text();  // overwritten in place
    } else {
      ASSERT_FALSE(status.ok()) << k.errnum;
      EXPECT_EQ(status.error().text(), k.failure);
      EXPECT_EQ(c.content(), withUs);
      EXPECT_TRUE(c.system.changes.empty());
    }
  }
}

// A shared block is found wherever it lies in the span, however many calls
// the extents take to list.
TEST(OverwriteCareTest, ASharedBlockFarIntoTheSpanCounts) {
  std::string previous = "kb_layout = us\n";
  while (previous.size() < std::size_t{100} * 4096) {
    previous += "bind = SUPER, " + std::to_string(previous.size()) + ", exec, x\n";
  }
  for (const bool shared : {false, true}) {
    FakeConfig c(previous);
    c.system.fileSystemType = xfs;
    c.system.freeBlocks = 0;
    FakeSystem::FakeFile& file = c.system.files["/c"];
    file.sharesBlocks = shared;
    file.sharedFrom = std::size_t{99} * 4096;           // the last block but one
    file.extentLength = 4096;                           // one extent a block: several calls
    const Status status = c.switchBy("us\ncolemak\n");  // a span to the end, within the last block
    if (!shared) {
      EXPECT_TRUE(status.ok()) << status.error().text();
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().text().find("not enough free space to rewrite it safely"), std::string::npos);
    EXPECT_GT(c.system.count(Call::ioctl), 1);
  }
}

// Extents listed to the end of a span that stops short of the file's last
// one, none of them shared: the blocks are overwritten in place, and a
// same-length switch then needs no free space at all.
TEST(OverwriteCareTest, ASpanBeforeTheLastExtentSharesNothing) {
  std::string previous = "kb_layout = us\n";
  while (previous.size() < std::size_t{100} * 4096) {
    previous += "bind = SUPER, " + std::to_string(previous.size()) + ", exec, x\n";
  }
  FakeConfig c(previous);
  c.system.fileSystemType = xfs;
  c.system.freeBlocks = 0;
  c.system.files["/c"].extentLength = 4096;
  const Status status = c.switchBy("us\nde\n");
  EXPECT_TRUE(status.ok()) << status.error().text();
  EXPECT_NE(c.content(), previous);
}

// On btrfs the room its quotas leave (limit less referenced and reserved
// bytes) must hold what the free space must hold: the span and a metadata
// node, for the span of a small file 20 KiB. The limits that may apply are
// those of the subvolume's own qgroup and of every qgroup above the
// subvolumes (sysfs does not tell which the subvolume is assigned to); those
// of another subvolume's own do not. A switch fails when the room cannot be told.
TEST(QuotaTest, IsCheckedBeforeTheFileIsOpenedForWriting) {
  struct Qgroup {
    const char* name;
    std::size_t limit;  // 0: none
    std::size_t reserved;
  };
  struct Case {
    const char* name;
    const char* layouts;
    std::optional<std::vector<Qgroup>> qgroups;  // nothing: no sysfs directory at all
    std::string failure;                         // "" when the switch is made
  };
  constexpr std::size_t kib = 1024;
  constexpr std::size_t mib = kib << 10;
  const std::string unknown = "write /c: cannot tell the room its quota leaves: open " +
                              std::string(FakeSystem::btrfsSysfs) + "/nodesize" + ": No such file or directory" + kept;
  const std::string short19 =
      "write /c: not enough room under its quota to rewrite it safely (20 KiB needed, 19 KiB left)" + kept;
  const Case cases[] = {
      {"room_left", "us\ncolemak\n", {{{"0_256", mib, 130 * kib}}}, ""},
      {"a_kibibyte_short", "us\ncolemak\n", {{{"0_256", mib, 131 * kib}}}, short19},
      {"same_length_a_kibibyte_short", "us\nde\n", {{{"0_256", mib, 131 * kib}}}, short19},
      {"a_parent_a_kibibyte_short", "us\nde\n", {{{"0_256", 0, 0}, {"1_100", mib, 131 * kib}}}, short19},
      {"a_parent_with_room", "us\nde\n", {{{"0_256", mib, 130 * kib}, {"1_100", mib, 0}}}, ""},
      {"another_subvolume_short", "us\nde\n", {{{"0_256", 0, 0}, {"0_257", mib, 131 * kib}}}, ""},
      {"own_short_a_parent_with_room", "us\nde\n", {{{"0_256", mib, 131 * kib}, {"1_100", mib, 0}}}, short19},
      {"own_short_a_parent_unlimited", "us\nde\n", {{{"0_256", mib, 131 * kib}, {"1_100", 0, 0}}}, short19},
      {"growth_with_the_quota_unknown", "us\ncolemak\n", std::nullopt, unknown},
      {"same_length_with_the_quota_unknown", "us\nde\n", std::nullopt, unknown},
  };
  for (const Case& k : cases) {
    FakeConfig c(withUs);
    c.system.fileSystemType = btrfs;
    c.system.files.erase(FakeSystem::btrfsSysfs);
    if (k.qgroups) {
      c.system.addBtrfsSysfs();
      for (const Qgroup& qgroup : *k.qgroups) {
        c.system.addBtrfsQuota(qgroup.name, qgroup.limit, mib - 150 * kib, qgroup.reserved);
      }
    } else {
      c.system.files.erase(std::string(FakeSystem::btrfsSysfs) + "/nodesize");
    }
    const Status status = c.switchBy(k.layouts);
    expectSwitchedOrRefused(c, status, k.failure, k.name);
  }
}

// Free space that holds the write to the byte, under a quota that does not:
// the failure names the quota.
TEST(QuotaTest, FreeSpaceToTheByteUnderAQuotaShortNamesTheQuota) {
  constexpr std::size_t kib = 1024;
  constexpr std::size_t mib = kib << 10;
  FakeConfig c(withUs);
  c.system.fileSystemType = btrfs;
  c.system.freeBlocks = 5;  // 20 KiB: a block and a node
  c.system.addBtrfsSysfs();
  c.system.addBtrfsQuota("0_256", mib, mib - 150 * kib, 131 * kib);
  const Status status = c.switchBy("us\nde\n");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(),
            "write /c: not enough room under its quota to rewrite it safely (20 KiB needed, 19 KiB left)" + kept);
  EXPECT_EQ(c.system.writingOpens(), 0);
}

// A counter of sysfs that holds no number a 64-bit count can hold is no room
// the switch can go by.
TEST(QuotaTest, ACounterThatIsNoNumberFails) {
  const std::string nodesize = std::string(FakeSystem::btrfsSysfs) + "/nodesize";
  const std::string failure = "write /c: cannot tell the room its quota leaves: read " + nodesize + ": not a number";
  for (const char* counter : {"many\n", "18446744073709551616\n"}) {
    FakeConfig c(withUs);
    c.system.fileSystemType = btrfs;
    c.system.files[nodesize].bytes = counter;
    const Status status = c.switchBy("us\nde\n");
    ASSERT_FALSE(status.ok()) << counter;
    EXPECT_EQ(status.error().text(), failure + kept) << counter;
    EXPECT_EQ(c.system.writingOpens(), 0) << counter;
  }
}

// On btrfs the data space that writes not yet on the disk hold is not free,
// though statfs shows it so (here with no commit to write it out).
TEST(QuotaTest, TheDataSpaceHeldForOtherWritesIsNotFree) {
  for (const std::size_t held : {std::size_t{0}, std::size_t{4096}}) {
    FakeConfig c(withUs);
    c.system.fileSystemType = btrfs;
    c.system.freeBlocks = 5;  // 20 KiB
    c.system.addBtrfsSysfs(held);
    c.system.faults = {fail(Call::fork, 1, EAGAIN)};
    const Status status = c.switchBy("us\nde\n");
    if (held == 0) {
      EXPECT_TRUE(status.ok()) << status.error().text();
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(),
              "write /c: not enough free space to rewrite it safely (20 KiB needed, 16 KiB free) (the file system "
              "could not be made to commit: fork: Resource temporarily unavailable)" +
                  kept);
    EXPECT_EQ(c.system.writingOpens(), 0);
  }
}

// The child that commits keeps nothing of its parent's, whatever number the
// file has: it closes every other descriptor, opens the file again for
// reading only (through the kernel's link to its descriptor), closes the one
// it was given (which holds the lock, or may write) and commits through its
// own. An open that is interrupted is made again; one that fails commits
// nothing.
TEST(CommitTest, TheChildCommitsThroughADescriptorOfItsOwn) {
  struct Case {
    int fd;
    std::vector<Fault> faults;
    bool commits;
  };
  const Case cases[] = {
      {0, {}, true},
      {1, {}, true},
      {3, {}, true},
      {3, {fail(Call::open, 3, EINTR)}, true},
      {3, {fail(Call::open, 3, ENOENT)}, false},
      {0, {fail(Call::open, 3, EMFILE)}, false},
  };
  constexpr int ownFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  for (const Case& k : cases) {
    FakeSystem system;
    system.files["/c"] = {"kb_layout = us\n"};
    system.files["/other"] = {""};
    system.lowestDescriptor = k.fd;
    system.runsTheChild = true;
    Result<File> file = File::open("/c", O_WRONLY, system);
    ASSERT_TRUE(file.ok()) << file.error().text();
    Result<File> other = File::open("/other", O_RDONLY, system);
    ASSERT_TRUE(other.ok()) << other.error().text();
    system.faults = k.faults;
    EXPECT_THROW(static_cast<void>(file.value().syncFileSystem(std::chrono::seconds(5))), FakeSystem::ChildExit);
    const auto number = static_cast<unsigned>(k.fd);
    std::vector<std::pair<unsigned, unsigned>> others;
    if (k.fd > 0) {
      others.emplace_back(0, number - 1);
    }
    others.emplace_back(number + 1, ~0U);
    EXPECT_EQ(system.childClosed, others) << k.fd;
    EXPECT_EQ(system.flagsAtEachOpen.back(), ownFlags) << k.fd;
    std::vector<FakeSystem::Sync> syncs;
    if (k.commits) {
      syncs.push_back({"/c", ownFlags, 1});
    }
    EXPECT_EQ(system.syncs, syncs) << k.fd;
    EXPECT_EQ(system.count(Call::syncfs), k.commits ? 1 : 0) << k.fd;
  }
}

// The parent looks for the end of a commit soon, then less and less often:
// a commit of 5 ms is waited for in five pauses, each twice the one before.
TEST(CommitTest, TheWaitForACommitBacksOff) {
  using std::chrono::microseconds;
  FakeConfig c(withUs);
  c.system.fileSystemType = btrfs;
  c.system.freeBlocks = 1;
  c.system.addBtrfsSysfs();
  c.system.commitFrees = 100;
  c.system.commitTakes = 5ms;
  const Status status = c.switchBy("us\nde\n");
  EXPECT_TRUE(status.ok()) << status.error().text();
  EXPECT_EQ(c.system.sleeps,
            (std::vector<std::chrono::nanoseconds>{microseconds(200), microseconds(400), microseconds(800),
                                                   microseconds(1600), microseconds(3200)}));
}

// btrfs frees the blocks of a deleted file, and writes out the data space
// held for writes not yet on the disk, only when it commits: a count that
// falls short has the file system commit (a child's syncfs, waited for at
// most 5 s) and counts once more, and only that count refuses. A count with
// room, and a file system that frees nothing at a commit, commit nothing.
// A same-length switch of this file needs 20 KiB (a block and a node).
TEST(CommitTest, OnlyACountStillShortAfterACommitRefuses) {
  struct Disk {
    long type;
    std::size_t freeBlocks;
    std::size_t dataHeld;
    std::size_t commitFrees;  // blocks
    std::chrono::nanoseconds commitTakes;
  };
  struct Case {
    const char* name;
    Disk disk;
    std::vector<Fault> faults;
    int forks;
    std::string failure;  // "" when the switch is made
  };
  const std::string short16 = "write /c: not enough free space to rewrite it safely (20 KiB needed, 16 KiB free)";
  const std::string short4 = "write /c: not enough free space to rewrite it safely (20 KiB needed, 4 KiB free)";
  const std::string late = " (the file system did not end its commit within 5 s)";
  const std::string noCommit = " (the file system could not be made to commit: ";
  const Case cases[] = {
      {"room_commits_nothing", {btrfs, 5, 0, 100, 1ms}, {}, 0, ""},
      {"a_delete_not_yet_committed", {btrfs, 1, 0, 100, 1ms}, {}, 1, ""},
      {"the_previous_switch_not_yet_written", {btrfs, 5, 8192, 0, 1ms}, {}, 1, ""},
      {"a_commit_that_frees_too_little", {btrfs, 1, 0, 3, 1ms}, {}, 1, short16 + kept},
      {"a_commit_that_ends_just_in_time", {btrfs, 1, 0, 100, 4900ms}, {}, 1, ""},
      {"a_commit_past_5_s", {btrfs, 1, 0, 100, 6s}, {}, 1, short4 + late + kept},
      {"no_child_to_commit",
       {btrfs, 1, 0, 100, 1ms},
       {fail(Call::fork, 1, EAGAIN)},
       1,
       short4 + noCommit + "fork: Resource temporarily unavailable)" + kept},
      {"the_wait_fails",
       {btrfs, 1, 0, 100, 1ms},
       {fail(Call::waitpid, 1, EINVAL)},
       1,
       short4 + noCommit + "waitpid: Invalid argument)" + kept},
      {"the_wait_is_interrupted", {btrfs, 1, 0, 100, 1ms}, {fail(Call::waitpid, 1, EINTR)}, 1, ""},
      {"overlay_short_commits_nothing",
       {overlay, 0, 0, 100, 1ms},
       {},
       0,
       "write /c: not enough free space to rewrite it safely (100 KiB needed, 0 KiB free)" + kept},
  };
  for (const Case& k : cases) {
    FakeConfig c(withUs);
    c.system.fileSystemType = k.disk.type;
    c.system.freeBlocks = k.disk.freeBlocks;
    c.system.addBtrfsSysfs(k.disk.dataHeld);
    c.system.commitFrees = k.disk.commitFrees;
    c.system.commitTakes = k.disk.commitTakes;
    c.system.faults = k.faults;
    const Status status = c.switchBy("us\nde\n");
    EXPECT_EQ(c.system.count(Call::fork), k.forks) << k.name;
    EXPECT_LE(c.system.now().time_since_epoch(), 5s + 20ms) << k.name << ": waited past the deadline";
    expectSwitchedOrRefused(c, status, k.failure, k.name);
  }
}

// A write that stops partway puts back exactly the bytes it wrote, and cuts
// the file back only when it went past the previous end.
struct RestoreCase : test::NamedCase<RestoreCase> {
  std::string previous;
  std::string layouts;
  std::vector<Fault> faults;
  std::vector<Step> steps;
  int flushes;
  std::string failure;
};

class RestoreTest : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTest, PutsBackWhatWasWritten) {
  const RestoreCase& p = GetParam();
  FakeConfig c(p.previous);
  c.system.faults = p.faults;
  const Status status = c.switchBy(p.layouts);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().text(), p.failure);
  EXPECT_EQ(c.steps(), p.steps);
  EXPECT_EQ(c.system.count(Call::fdatasync), p.flushes);
  if (p.failure.ends_with(kept)) {
    EXPECT_EQ(c.content(), p.previous);
  }
  // While the file is part written, signals wait and nothing needs memory
  // that may not be there.
  ASSERT_FALSE(c.system.changes.empty());
  for (const FakeSystem::Change& change : c.system.changes) {
    EXPECT_TRUE(change.signalsHeld);
    EXPECT_EQ(change.allocationsBefore, c.system.changes.front().allocationsBefore) << "allocated while part written";
  }
}

// "us" at the end of the file: first change at byte 12 of 15.
const std::string lastLine = "kb_layout = us\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreTest,
    ::testing::Values(
        RestoreCase{"cut_short_inside_the_old_length",
                    withUs,
                    "us\ncolemak\n",
                    {takeOnly(Call::pwrite, 1, 3), fail(Call::pwrite, 2, ENOSPC)},
                    {{Call::pwrite, layoutAt, 3}, {Call::pwrite, layoutAt, 3}},
                    0,
                    "write /c: No space left on device" + kept},
        RestoreCase{"cut_short_past_the_old_end",
                    lastLine,
                    "us\ncolemak\n",
                    {takeOnly(Call::pwrite, 1, 6), fail(Call::pwrite, 2, EFBIG)},
                    {{Call::pwrite, 12, 6}, {Call::pwrite, 12, 3}, {Call::ftruncate, 15, 0}},
                    0,
                    "write /c: File too large" + kept},
        RestoreCase{"flush_of_a_shrinking_switch_fails",
                    "kb_layout = colemak\n",
                    "colemak\nus\n",
                    {fail(Call::fdatasync, 1, EIO)},
                    {{Call::pwrite, 12, 8}, {Call::pwrite, 12, 8}},
                    1,
                    "write /c: Input/output error" + kept},
        RestoreCase{"cut_of_a_shrinking_switch_fails",
                    "kb_layout = colemak\n",
                    "colemak\nus\n",
                    {fail(Call::ftruncate, 1, EPERM)},
                    {{Call::pwrite, 12, 8}, {Call::pwrite, 12, 8}},
                    1,
                    "write /c: Operation not permitted" + kept},
        // A file system out of room may find it once a flush let go of the
        // blocks the previous content held.
        RestoreCase{"restore_retried_after_a_flush",
                    withUs,
                    "us\ncolemak\n",
                    {takeOnly(Call::pwrite, 1, 3), fail(Call::pwrite, 2, ENOSPC), fail(Call::pwrite, 3, ENOSPC)},
                    {{Call::pwrite, layoutAt, 3}, {Call::pwrite, layoutAt, 3}},
                    1,
                    "write /c: No space left on device" + kept},
        // One that still finds none tries again after a commit.
        RestoreCase{"restore_retried_after_a_commit",
                    withUs,
                    "us\ncolemak\n",
                    {takeOnly(Call::pwrite, 1, 3), fail(Call::pwrite, 2, ENOSPC), fail(Call::pwrite, 3, ENOSPC),
                     fail(Call::pwrite, 4, ENOSPC)},
                    {{Call::pwrite, layoutAt, 3}, {Call::pwrite, layoutAt, 3}},
                    1,
                    "write /c: No space left on device" + kept},
        RestoreCase{"restore_fails_twice",
                    withUs,
                    "us\ncolemak\n",
                    {takeOnly(Call::pwrite, 1, 3), fail(Call::pwrite, 2, ENOSPC), fail(Call::pwrite, 3, ENOSPC),
                     fail(Call::pwrite, 4, EIO)},
                    {{Call::pwrite, layoutAt, 3}},
                    1,
                    "write /c: No space left on device (putting the previous content back failed too: write /c: "
                    "Input/output error)"},
        RestoreCase{"restore_cut_fails_twice",
                    lastLine,
                    "us\ncolemak\n",
                    {takeOnly(Call::pwrite, 1, 6), fail(Call::pwrite, 2, EFBIG), fail(Call::ftruncate, 1, EIO),
                     fail(Call::ftruncate, 2, EIO)},
                    {{Call::pwrite, 12, 6}, {Call::pwrite, 12, 3}, {Call::pwrite, 12, 3}},
                    1,
                    "write /c: File too large (putting the previous content back failed too: write /c: "
                    "Input/output error)"}),
    test::CaseName());

// A restore that finds no room goes on for 5 s, a commit before each try,
// and then says that it failed; one that finds it on the way ends there.
TEST(RestoreWaitTest, GoesOnForFiveSecondsWhileThereIsNoRoom) {
  for (const int tries : {40, 100000}) {
    FakeConfig c(withUs);
    c.system.faults = {takeOnly(Call::pwrite, 1, 3)};
    for (int nth = 2; nth <= tries; ++nth) {
      c.system.faults.push_back(fail(Call::pwrite, nth, ENOSPC));
    }
    const Status status = c.switchBy("us\ncolemak\n");
    ASSERT_FALSE(status.ok());
    EXPECT_LE(c.system.now().time_since_epoch(), 5s + 10ms) << tries;
    EXPECT_GE(c.system.count(Call::fork), tries < 100 ? tries - 4 : 50) << tries;
    // The pause between tries doubles up to 50 ms: about a hundred tries in
    // 5 s, not thousands.
    EXPECT_LE(c.system.count(Call::fork), 120) << tries;
    if (tries < 100) {
      EXPECT_EQ(status.error().text(), "write /c: No space left on device" + kept);
      EXPECT_EQ(c.content(), withUs);
    } else {
      EXPECT_EQ(status.error().text(),
                "write /c: No space left on device (putting the previous content back failed too: write /c: No "
                "space left on device)");
      EXPECT_GE(c.system.now().time_since_epoch(), 5s);
    }
  }
}

// Whatever else fails, or is interrupted, the file ends with its previous or
// its new content, and the status says which.
struct FaultCase : test::NamedCase<FaultCase> {
  std::string layouts;
  std::vector<Fault> faults;
  std::string failure;  // "" for success
};

class WriteFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WriteFaultTest, EndsWholeAndSaysHow) {
  const FaultCase& p = GetParam();
  FakeConfig c(withUs);
  c.system.faults = p.faults;
  const Status status = c.switchBy(p.layouts);
  if (p.failure.empty()) {
    ASSERT_TRUE(status.ok()) << status.error().text();
    EXPECT_NE(c.content(), withUs);
  } else {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text(), p.failure);
    EXPECT_EQ(c.content(), withUs);
    if (p.failure.ends_with(kept)) {
      EXPECT_TRUE(c.system.changes.empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFaultTest,
    ::testing::Values(
        FaultCase{
            "write_fails_at_once", "us\nde\n", {fail(Call::pwrite, 1, EIO)}, "write /c: Input/output error" + kept},
        FaultCase{"write_takes_nothing",
                  "us\nde\n",
                  {takeOnly(Call::pwrite, 1, 0)},
                  "write /c: the system took no bytes" + kept},
        FaultCase{
            "short_writes_finish", "us\ncolemak\n", {takeOnly(Call::pwrite, 1, 1), takeOnly(Call::pwrite, 2, 1)}, ""},
        FaultCase{"interrupted_everywhere",
                  "us\nx\n",
                  {fail(Call::open, 1, EINTR), fail(Call::read, 1, EINTR), fail(Call::flock, 1, EINTR),
                   fail(Call::read, 2, EINTR), fail(Call::open, 3, EINTR), fail(Call::fstatfs, 1, EINTR),
                   fail(Call::pwrite, 1, EINTR), fail(Call::fdatasync, 1, EINTR), fail(Call::ftruncate, 1, EINTR)},
                  ""},
        FaultCase{"lock_error", "us\nde\n", {fail(Call::flock, 1, ENOLCK)}, "lock /c: No locks available"},
        FaultCase{"stat_error_after_the_open", "us\nde\n", {fail(Call::fstat, 1, EIO)}, "stat /c: Input/output error"},
        FaultCase{"stat_error_before_the_write",
                  "us\nde\n",
                  {fail(Call::fstat, 2, EIO)},
                  "stat /c: Input/output error" + kept},
        FaultCase{"open_for_writing_fails",
                  "us\nde\n",
                  {fail(Call::open, 2, EROFS)},
                  "open /c: Read-only file system" + kept},
        FaultCase{
            "file_system_unknown", "us\nde\n", {fail(Call::fstatfs, 1, EIO)}, "statfs /c: Input/output error" + kept},
        FaultCase{"size_limit_unknown",
                  "us\nde\n",
                  {fail(Call::getrlimit, 1, EPERM)},
                  "write /c: getrlimit: Operation not permitted" + kept},
        FaultCase{"signals_cannot_be_held",
                  "us\nde\n",
                  {fail(Call::sigprocmask, 1, EINVAL)},
                  "write /c: sigprocmask: Invalid argument" + kept}),
    test::CaseName());

}  // namespace
}  // namespace kbrotate
