// Making sure that the kernel will let a rewrite in place through, before the
// first byte changes.
#pragma once

#include <sys/stat.h>

#include "base/error.h"
#include "base/file.h"
#include "cycling/write_plan.h"

namespace kbrotate {

// Makes sure that the write of `plan` into the regular file `file` (open for
// reading and writing, its fstat(2) `status`) cannot be refused part way,
// changing no byte and raising no change event:
//   - the file-size limit (RLIMIT_FSIZE) lies at or past the write's end;
//   - where overwriting a block takes no room (ext2, ext3, ext4, XFS, tmpfs,
//     with no block of the span shared with another file), the file system
//     has room for the blocks the file grows into, and a little more;
//   - where it takes room and the room can be taken ahead (btrfs,
//     bcachefs, ZFS, overlay), the pages of the overwritten bytes are touched
//     for writing first (File::touchForWriting), which takes the room for
//     their copies, quota included, and the growth is checked as above;
//   - anywhere else (FUSE, network file systems, XFS with shared blocks, any
//     type it does not know) the free space must hold the whole span.
// A file system that counts no blocks (procfs, sysfs) is not asked for room.
// Fails with "write PATH: the new content would pass the file-size limit of N
// bytes", "write PATH: not enough free space to rewrite it safely (N KiB
// needed, M KiB free)", "write PATH: not enough free space or quota to
// rewrite it safely", or when a call it makes fails.
Status makeWriteRoom(const File& file, const struct stat& status, const WritePlan& plan);

}  // namespace kbrotate
