// Making sure that the kernel will let a rewrite in place through, before the
// first byte changes.
#pragma once

#include "base/file.h"
#include "base/result.h"
#include "inplace/write_plan.h"

namespace kbrotate {

// What is left to do for the room of a write once its checks passed.
struct WriteRoom {
  bool touchFirst;  // the overwritten pages are to be touched for writing first
};

// Checks that the write of `plan` into the regular file `file` cannot be
// refused part way. It asks only: `file` may be open for reading only, and
// nothing changes, not even the file's times.
//   - The file-size limit (RLIMIT_FSIZE) lies at or past the write's end.
//   - Where overwriting a block takes no room (ext2, ext3, ext4, XFS, tmpfs,
//     with no block of the span shared with another file), the free space
//     holds the blocks of the span that hold no data yet (the file's growth
//     and the holes it fills; on ext4, every block of a file held in its
//     inode that grows), and a margin of the file system's type; on XFS also
//     the blocks it sets aside for the extent tree of each run of them.
//   - Anywhere else (btrfs, bcachefs, ZFS, overlay, FUSE, network file
//     systems, XFS with shared blocks, any type it does not know) the free
//     space holds every block of the span, and a margin. On btrfs so does
//     the room its quota leaves (btrfs_quota.h); a growing switch fails when
//     that room cannot be told.
// A file system that counts no blocks (procfs, sysfs) is not asked for room.
// Where overwriting copies the block and the room can be taken ahead
// (btrfs, bcachefs, ZFS, overlay), the answer says to touch the pages first.
// Fails with "write PATH: the new content would pass the file-size limit of N
// bytes", "write PATH: not enough free space to rewrite it safely (N KiB
// needed, M KiB free)", "write PATH: not enough room under its quota to
// rewrite it safely (N KiB needed, M KiB left)", "write PATH: cannot tell the
// room its quota leaves: ...", or when a call it makes fails.
Result<WriteRoom> checkWriteRoom(const File& file, const WritePlan& plan);

// Takes the room that `room` says to take, on `file` open for reading and
// writing: the pages of the bytes the write overwrites touched for writing
// (File::touchForWriting), which takes the room for their copies, quota
// included, and raises no change event. A file that cannot be mapped, or a
// kernel that cannot touch pages ahead, has had its span counted whole.
// Fails with "write PATH: not enough free space or quota to rewrite it
// safely", or when a call it makes fails.
Status takeWriteRoom(const File& file, const WritePlan& plan, WriteRoom room);

}  // namespace kbrotate
