// Whether the kernel will let a rewrite in place through, asked before the
// first byte changes.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "base/error.h"
#include "base/file.h"

namespace kbrotate {

// Checks that a write in place that ends at byte `end` of the regular file
// `file`, whose fstat(2) is `status`, will not be refused part way: that the
// file-size limit (RLIMIT_FSIZE) lies at or past `end`, and that the file
// system has room for the blocks past those the file holds. Returns whether
// the file system copies on write, where overwriting a block takes room too:
// the caller must take that room before it changes a byte. Fails with "the
// new content would pass the file-size limit of N bytes" or "not enough free
// space to rewrite it safely (N KiB needed, M KiB free)", or when fstatfs(2)
// or getrlimit(2) fails.
Result<bool> checkWriteRoom(const File& file, const struct stat& status, std::size_t end);

}  // namespace kbrotate
