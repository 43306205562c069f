#include "inplace/write_room.h"

#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "inplace/btrfs_room.h"

namespace kbrotate {
namespace {

// What overwriting a block of the file takes, and so how the room is counted.
enum class Overwrite {
  inPlace,   // nothing: the block is written where it is
  countSpan  // a copy, or nobody knows: the free space must hold the span
};

Overwrite overwriteOf(long type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return Overwrite::inPlace;
    default:
      return Overwrite::countSpan;
  }
}

// Whether a file on a file system of type `type`, which overwrites in place,
// can share blocks with another (a reflinked copy on XFS), which its type
// alone does not tell: overwriting those takes room, so the span is counted.
bool mayShareBlocks(long type) { return type == XFS_SUPER_MAGIC; }

constexpr std::size_t kib = 1024;

std::size_t roundUp(std::size_t bytes, std::size_t block) { return (bytes + block - 1) / block * block; }

// The blocks a write takes that hold no data yet.
struct NewBlocks {
  std::size_t bytes;  // of whole blocks
  std::size_t runs;   // separate runs of them: the holes it fills, the growth
};

// How deep the tree that maps a file's extents on XFS can grow with blocks of
// `block` bytes: as the kernel reckons it, with the fewest records a block
// may hold, for the most extents any file may have (2^48 on a file system
// made with large extent counts; fewer levels on one without).
constexpr std::size_t xfsTreeLevels(std::size_t block) {
  const std::size_t fewestRecords = (block - 72) / 16 / 2;  // a block holds 72 bytes of header
  std::size_t blocks = ((std::size_t{1} << 48) - 1 + fewestRecords - 1) / fewestRecords;
  std::size_t levels = 1;
  for (; blocks > 1; ++levels) {
    blocks = blocks <= 3 ? 1 : (blocks + fewestRecords - 1) / fewestRecords;  // the inode holds 3 pointers
  }
  return levels;
}

// The blocks XFS sets aside at write time for the extent tree of new data:
// for each run of new blocks, the worst case of its tree, a block a level for
// a run that one block of records maps, and for a longer run a block more for
// each block of records it fills. Counted as the tree's levels a run and two
// blocks for each block of records the new blocks fill, which is never less.
std::size_t xfsTreeReserve(const NewBlocks& fresh, std::size_t block) {
  const std::size_t records = (block - 72) / 16;
  return (fresh.runs * xfsTreeLevels(block) + 2 * (fresh.bytes / block / records)) * block;
}

// Room beyond the `fresh` new blocks a write takes by its own count, on a
// file system of type `type` with blocks of `block` bytes, as measured on
// loop images filled to an exact free count (doc/safety.md):
//   - ext4 takes blocks for its extent tree when the new blocks do not lie
//     next to the old ones: filling 400 one-block holes in one write took 9
//     to 16 blocks more (4 KiB blocks) and 17 to 32 (1 KiB blocks); 40 holes
//     and plain growth took none. An eighth of the new blocks, and at least
//     one, covers that with some to spare.
//   - tmpfs takes nothing more: a write into 16 new pages went through with
//     16 free and failed with 15.
//   - XFS sets aside the worst case of the extent tree for each run of new
//     blocks when the write is made, and cuts the write short where that is
//     not free: 5 blocks a run of one block with 4 KiB blocks, 7 with large
//     extent counts or 1 KiB blocks (xfsTreeReserve). It also keeps a
//     reserve that statfs does not show: a write over a reflinked copy that
//     also grew into a new block was cut short unless 10 to 15 blocks more
//     than it took were shown free (a 64 KiB or 1 MiB file, on XFS made by
//     mkfs.xfs 6.1 and 6.13). Those, and every type not measured, get 96
//     KiB.
//   - btrfs takes exactly the blocks of the span from its free space, and
//     one metadata node more (16 KiB) under a quota: its margin, a node, is
//     read with its counters (checkBtrfsRoom).
std::size_t marginOf(long type, const NewBlocks& fresh, std::size_t block) {
  constexpr std::size_t unmeasured = std::size_t{96} << 10;
  switch (type) {
    case EXT4_SUPER_MAGIC:
      return std::max(roundUp(fresh.bytes / 8, block), block);
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return 0;
    case XFS_SUPER_MAGIC:
      return unmeasured + xfsTreeReserve(fresh, block);
    case BTRFS_SUPER_MAGIC:
      return 0;
    default:
      return unmeasured;
  }
}

std::string kibText(std::size_t bytes) { return std::to_string(roundUp(bytes, kib) / kib); }

Error roomFailure(const File& file, std::string reason) {
  return Error::file("write", file.path(), Error(std::move(reason)));
}

Status checkSizeLimit(const File& file, const WritePlan& plan) {
  struct rlimit limit = {};
  if (file.system().getrlimit(RLIMIT_FSIZE, &limit) != 0) {
    return Error::file("write", file.path(), Error::fromErrno("getrlimit", errno));
  }
  if (limit.rlim_cur != RLIM_INFINITY && plan.end > limit.rlim_cur) {
    return roomFailure(
        file, "the new content would pass the file-size limit of " + std::to_string(limit.rlim_cur) + " bytes");
  }
  return {};
}

// How overwriting the span of `plan` in `file` on a file system of type
// `type` takes room.
Result<Overwrite> overwriteIn(const File& file, long type, const WritePlan& plan) {
  const Overwrite overwrite = overwriteOf(type);
  const std::size_t overwritten = plan.overwrittenEnd() - plan.first;
  if (overwrite != Overwrite::countSpan && overwritten > 0 && mayShareBlocks(type)) {
    TRY_ASSIGN(const bool shared, file.sharesBlocks(static_cast<off_t>(plan.first), overwritten));
    if (shared) {
      return Overwrite::countSpan;
    }
  }
  return overwrite;
}

// Whether ext4 holds the file's bytes in its inode (inline data), where
// SEEK_DATA shows them as data though no block holds them: a growth past
// what the inode holds moves them all into blocks. A file system that cannot
// tell has none.
Result<bool> heldInInode(const File& file) {
  int flags = 0;
  Status asked = file.control(FS_IOC_GETFLAGS, &flags);
  if (asked.ok()) {
    return (flags & FS_INLINE_DATA_FL) != 0;
  }
  switch (asked.error().errnum()) {
    case ENOTTY:
    case EOPNOTSUPP:
    case EINVAL:
      return false;
    default:
      return std::move(asked).takeError();
  }
}

// The bytes of free space the write of `plan` takes where overwriting is
// `overwrite`, its margin included: where blocks are overwritten in place,
// the blocks of the span that hold no data yet (growth, holes); elsewhere
// every block of the span, as one run.
Result<std::size_t> roomNeeded(const File& file, const struct statfs& fileSystem, const WritePlan& plan,
                               Overwrite overwrite) {
  const auto block = static_cast<std::size_t>(fileSystem.f_bsize);
  const std::size_t spanStart = plan.first / block * block;
  const std::size_t blocksEnd = roundUp(plan.end, block);
  NewBlocks fresh{blocksEnd - spanStart, 1};
  if (overwrite == Overwrite::inPlace && fileSystem.f_type == EXT4_SUPER_MAGIC && plan.end > plan.previousSize) {
    TRY_ASSIGN(const bool inInode, heldInInode(file));
    if (inInode) {
      return blocksEnd + marginOf(EXT4_SUPER_MAGIC, {blocksEnd, 1}, block);  // every block, from the first
    }
  }
  if (overwrite == Overwrite::inPlace && roundUp(plan.previousSize, block) > spanStart) {
    TRY_ASSIGN(const File::BlocksHeld held,
               file.blocksHeld(static_cast<off_t>(spanStart), static_cast<off_t>(blocksEnd), block));
    fresh = {fresh.bytes - held.dataBytes, held.gaps};
  }
  return fresh.bytes == 0 ? 0 : fresh.bytes + marginOf(fileSystem.f_type, fresh, block);
}

// The room a write needs and the room it finds, counted once.
struct Room {
  std::size_t needed;                    // the bytes the write takes, its margin included
  std::size_t free;                      // the bytes of free space it may take
  std::optional<std::size_t> quotaLeft;  // on btrfs, the bytes its quotas leave, when a limit applies

  [[nodiscard]] bool fits() const { return needed <= free && (!quotaLeft || needed <= *quotaLeft); }
};

// On btrfs the write of `span` bytes takes them and a metadata node from
// `available`, less what writes not yet on the disk hold of the data space,
// and from the room under its quotas. When that cannot be read (no sysfs), a
// limit may hold that nothing shows, and the write does not go.
Result<Room> btrfsRoomFor(const File& file, std::size_t span, std::size_t available) {
  Result<BtrfsRoom> room = btrfsRoom(file);
  if (!room.ok()) {
    return Error::file("write", file.path(),
                       Error::wrap("cannot tell the room its quota leaves", std::move(room).takeError()));
  }
  return Room{span + room.value().nodeSize, available - std::min(available, room.value().dataHeld), room.value().quota};
}

// The room for the write of `plan` into `file`, on the file system that
// `fileSystem` tells of.
Result<Room> countRoom(const File& file, const struct statfs& fileSystem, const WritePlan& plan) {
  if (fileSystem.f_blocks == 0) {
    return Room{0, 0, std::nullopt};  // a file system that counts no blocks (procfs) cannot say
  }
  TRY_ASSIGN(const Overwrite overwrite, overwriteIn(file, fileSystem.f_type, plan));
  TRY_ASSIGN(const std::size_t needed, roomNeeded(file, fileSystem, plan, overwrite));
  const std::size_t available =
      static_cast<std::size_t>(fileSystem.f_bavail) * static_cast<std::size_t>(fileSystem.f_bsize);
  if (fileSystem.f_type == BTRFS_SUPER_MAGIC) {
    return btrfsRoomFor(file, needed, available);
  }
  return Room{needed, available, std::nullopt};
}

// The failure of a write that `room` does not hold.
Error shortOfRoom(const File& file, const Room& room) {
  if (room.needed > room.free) {
    return roomFailure(file, "not enough free space to rewrite it safely (" + kibText(room.needed) + " KiB needed, " +
                                 std::to_string(room.free / kib) + " KiB free)");
  }
  return roomFailure(file, "not enough room under its quota to rewrite it safely (" + kibText(room.needed) +
                               " KiB needed, " + std::to_string(room.quotaLeft.value_or(0) / kib) + " KiB left)");
}

// How long a run waits for the file system to commit: as long as it waits
// for the lock.
constexpr std::chrono::seconds commitWait(5);

// Whether the free space that file systems of type `type` show grows at
// their next commit: btrfs frees the blocks of a deleted file and of the
// data a write replaced only when it commits (every 30 s by default), and
// its count of the data space held for writes not yet on the disk includes
// the previous switch's own, which the commit writes out.
bool commitFreesRoom(long type) { return type == BTRFS_SUPER_MAGIC; }

}  // namespace

Status checkWriteRoom(const File& file, const WritePlan& plan) {
  TRY(checkSizeLimit(file, plan));
  TRY_ASSIGN(const struct statfs fileSystem, file.fileSystem());
  TRY_ASSIGN(const Room room, countRoom(file, fileSystem, plan));
  if (room.fits()) {
    return {};
  }
  if (!commitFreesRoom(fileSystem.f_type)) {
    return shortOfRoom(file, room);
  }
  // Only on the way to a refusal: a commit writes out every writer's data.
  TRY_ASSIGN(const bool committed, file.syncFileSystem(commitWait), [&](Error cause) {
    return Error::withNote(shortOfRoom(file, room), "the file system could not be made to commit: " + cause.text());
  });
  if (!committed) {
    return Error::withNote(shortOfRoom(file, room), "the file system did not end its commit within " +
                                                        std::to_string(commitWait.count()) + " s");
  }
  TRY_ASSIGN(const struct statfs committedSystem, file.fileSystem());
  TRY_ASSIGN(const Room recounted, countRoom(file, committedSystem, plan));
  if (recounted.fits()) {
    return {};
  }
  return shortOfRoom(file, recounted);
}

}  // namespace kbrotate
