#include "cycling/write_room.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kbrotate {
namespace {

// What overwriting a block of the file takes, and so how the room is made.
enum class Overwrite {
  inPlace,    // nothing: the block is written where it is
  takeAhead,  // a copy, whose room touching the page takes ahead
  count       // a copy, or nobody knows: the free space must hold the span
};

// File system types (statfs f_type).
constexpr long ext4Magic = 0xEF53;  // ext2 and ext3 too
constexpr long xfsMagic = 0x58465342;
constexpr long tmpfsMagic = 0x01021994;
constexpr long ramfsMagic = 0x858458F6;
constexpr long btrfsMagic = 0x9123683E;
constexpr long bcachefsMagic = 0xCA451A4E;
constexpr long zfsMagic = 0x2FC12FC1;
constexpr long overlayMagic = 0x794C7630;

Overwrite overwriteOf(long type) {
  switch (type) {
    case ext4Magic:
    case xfsMagic:
    case tmpfsMagic:
    case ramfsMagic:
      return Overwrite::inPlace;
    case btrfsMagic:
    case bcachefsMagic:
    case zfsMagic:
    case overlayMagic:
      return Overwrite::takeAhead;
    default:
      return Overwrite::count;
  }
}

// Whether a file on a file system of type `type` can share blocks with
// another (a reflinked copy on XFS, or on an overlay over XFS), which its type
// alone does not tell: overwriting those takes room, and touching them ahead
// fails even with room to spare, so the span is counted instead.
bool mayShareBlocks(long type) { return type == xfsMagic || type == overlayMagic; }

// Room beyond what a write needs by its own count. XFS keeps a reserve that
// statfs does not show: a write over a reflinked copy that also grew into a
// new block was cut short unless 10 to 15 blocks more than it took were
// shown free (a 64 KiB or 1 MiB file, on XFS made by mkfs.xfs 6.1 and 6.13).
// A btrfs quota wants one metadata node (16 KiB) past the span
// (bench/file_systems). This leaves a third to spare.
constexpr std::size_t hiddenNeed = std::size_t{96} << 10;

std::size_t roundUp(std::size_t bytes, std::size_t block) { return (bytes + block - 1) / block * block; }

Error roomFailure(const File& file, std::string reason) {
  return Error::file("write", file.path(), Error(std::move(reason)));
}

// Checks that the free space holds the blocks the write of `plan` takes
// where overwriting is `overwrite`: those past the blocks the file holds,
// or for a copy that cannot be taken ahead every block of the span; and a
// little more whenever it takes any.
Status checkFreeSpace(const File& file, const struct statfs& fileSystem, const struct stat& status,
                      const WritePlan& plan, Overwrite overwrite) {
  if (fileSystem.f_blocks == 0) {
    return {};  // a file system that counts no blocks (procfs) cannot say
  }
  const auto block = static_cast<std::size_t>(fileSystem.f_bsize);
  const std::size_t blocksEnd = roundUp(plan.end, block);
  std::size_t needed = 0;
  if (overwrite == Overwrite::count) {
    needed = blocksEnd - plan.first / block * block;
  } else {
    const auto held = static_cast<std::size_t>(status.st_blocks) * 512;
    needed = blocksEnd - std::min(blocksEnd, held);
  }
  if (needed > 0) {
    needed += hiddenNeed;
  }
  const std::size_t available = static_cast<std::size_t>(fileSystem.f_bavail) * block;
  if (needed > available) {
    return roomFailure(file, "not enough free space to rewrite it safely (" +
                                 std::to_string(roundUp(needed, 1024) / 1024) + " KiB needed, " +
                                 std::to_string(available / 1024) + " KiB free)");
  }
  return {};
}

}  // namespace

Status makeWriteRoom(const File& file, const struct stat& status, const WritePlan& plan) {
  struct rlimit limit = {};
  if (file.system().getrlimit(RLIMIT_FSIZE, &limit) != 0) {
    return Error::file("write", file.path(), Error::fromErrno("getrlimit", errno));
  }
  if (limit.rlim_cur != RLIM_INFINITY && plan.end > limit.rlim_cur) {
    return roomFailure(
        file, "the new content would pass the file-size limit of " + std::to_string(limit.rlim_cur) + " bytes");
  }

  TRY_ASSIGN(const struct statfs fileSystem, file.fileSystem());
  Overwrite overwrite = overwriteOf(fileSystem.f_type);
  const std::size_t overwritten = plan.overwrittenEnd() - plan.first;
  if (overwrite != Overwrite::count && overwritten > 0 && mayShareBlocks(fileSystem.f_type)) {
    TRY_ASSIGN(const bool shared, file.sharesBlocks(static_cast<off_t>(plan.first), overwritten));
    if (shared) {
      overwrite = Overwrite::count;
    }
  }

  TRY(checkFreeSpace(file, fileSystem, status, plan, overwrite));
  if (overwrite != Overwrite::takeAhead || overwritten == 0) {
    return {};
  }
  const CallOutcome failed = file.touchForWriting(static_cast<off_t>(plan.first), overwritten);
  if (!failed) {
    return {};
  }
  switch (failed->errnum) {
    case EFAULT:  // what the kernel says when the room for a page runs out
      return roomFailure(file, "not enough free space or quota to rewrite it safely");
    case EINVAL:  // a kernel before Linux 5.14, or a file that cannot be mapped
    case ENODEV:
    case EACCES:
      return checkFreeSpace(file, fileSystem, status, plan, Overwrite::count);
    default:
      return failed->toError(file.path());
  }
}

}  // namespace kbrotate
