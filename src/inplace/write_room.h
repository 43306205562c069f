// Making sure that the kernel will let a rewrite in place through, before the
// first byte changes.
#pragma once

#include "base/file.h"
#include "base/result.h"
#include "inplace/write_plan.h"

namespace kbrotate {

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
//     the free space less what writes not yet on the disk hold, and the room
//     its quotas leave (btrfs_room.h); the write fails when those cannot be
//     told.
// On btrfs, whose free space grows only at its next commit (a file deleted,
// the data a write replaced, a previous write's data not yet on the disk),
// a count that falls short has the file system commit (syncfs, from a child
// process, waiting at most 5 s; it raises no change event on the file) and
// counts once more; only that count can refuse.
// A file system that counts no blocks (procfs, sysfs) is not asked for room.
// Fails with "write PATH: the new content would pass the file-size limit of N
// bytes", "write PATH: not enough free space to rewrite it safely (N KiB
// needed, M KiB free)", "write PATH: not enough room under its quota to
// rewrite it safely (N KiB needed, M KiB left)", "write PATH: cannot tell the
// room its quota leaves: ...", or when a call it makes fails; a failure
// that no commit came before ends in "(the file system did not end its
// commit within 5 s)" or "(the file system could not be made to commit:
// REASON)".
[[nodiscard]] Status checkWriteRoom(const File& file, const WritePlan& plan);

}  // namespace kbrotate
