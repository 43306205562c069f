// Whether the kernel will let a rewrite in place through, asked before the
// first byte changes.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "base/error.h"
#include "base/file.h"

namespace kbrotate {

// Checks that the bytes [first, end) of the regular file `file`, whose
// fstat(2) is `status`, can be written in place and written back once more:
// that the file-size limit (RLIMIT_FSIZE) lies at or past `end`, and that the
// file system has room for the blocks such a write allocates. Most file
// systems allocate only the blocks past those the file holds; one that copies
// on write allocates every block written, and for the write and its restore
// both. Returns whether the file system copies on write. Fails with "the new
// content would pass the file-size limit of N bytes" or "not enough free
// space to rewrite it safely (N KiB needed, M KiB free)", or when fstatfs(2)
// or getrlimit(2) fails.
Result<bool> checkWriteRoom(const File& file, const struct stat& status, std::size_t first, std::size_t end);

}  // namespace kbrotate
