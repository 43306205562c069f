// Reading one of the tool's text files whole, with the line-length limit.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/buffer.h"
#include "base/error.h"
#include "base/file.h"

namespace kbrotate {

// The most bytes a line may hold before its line feed, a carriage return
// before the line feed included.
inline constexpr std::size_t maxLineLength = 65535;

// All bytes of `file`, read into one buffer from the file's system. Fails
// with the stat or read failure, with a read failure for ENOMEM when no
// memory can be had, or with the over-long-line failure when a line is longer
// than maxLineLength; then no more than a line's length has been read past
// the last line feed, so a file without line feeds (/dev/zero) fails
// promptly. A regular file is read in one call when it does not change
// meanwhile; a pipe or device is read until it ends.
Result<Buffer> readFileBytes(const File& file);

// The over-long-line failure for the file at `path`.
Error overLongLine(std::string_view path);

}  // namespace kbrotate
