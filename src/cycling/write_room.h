// Whether the kernel will let a rewrite in place through, asked before the
// first byte changes.
#pragma once

#include <sys/stat.h>

#include "base/error.h"
#include "base/file.h"
#include "cycling/write_plan.h"

namespace kbrotate {

// What overwriting a block of the file takes.
enum class Overwrite {
  inPlace,   // nothing: the block is written where it is
  takesRoom  // a new block: the file system copies on write
};

// Checks that the write of `plan` into the regular file `file`, whose
// fstat(2) is `status`, will not be refused part way: that the file-size
// limit (RLIMIT_FSIZE) lies at or past the write's end, and that the file
// system has room for the blocks past those the file holds. Returns what
// overwriting takes: where it takes room, the caller must take that room
// before it changes a byte. Fails with "write PATH: the new content would
// pass the file-size limit of N bytes", "write PATH: not enough free space to
// rewrite it safely (N KiB needed, M KiB free)", or when fstatfs(2) or
// getrlimit(2) fails.
Result<Overwrite> checkWriteRoom(const File& file, const struct stat& status, const WritePlan& plan);

}  // namespace kbrotate
