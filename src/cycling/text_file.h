// Reading one of the tool's text files whole, within its limits.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/buffer.h"
#include "base/file.h"
#include "base/result.h"

namespace kbrotate {

// The most bytes a line may hold before its line feed, a carriage return
// before the line feed included.
inline constexpr std::size_t maxLineLength = 65535;

// The most bytes read from a file that is not a regular file (a pipe, a
// device), which may never end.
inline constexpr std::size_t maxStreamLength = std::size_t{64} << 20;

// All bytes of `file`, read into one buffer. `fileStat` is its status as
// File::stat gave it: its type, and its size as a first guess (the read goes
// on to the end). Fails with the read failure, with "read PATH: Cannot
// allocate memory" when no memory can be had, with "read PATH: token too
// long: ..." when a line is longer than maxLineLength, or with "read PATH:
// more than 64 MiB" when a file that is not a regular file goes on past
// maxStreamLength. No read reaches more than a line's length past the last
// line feed, so a file without line feeds (/dev/zero) fails promptly; a
// regular file goes into a buffer of its size, in reads of about 64 KiB.
Result<Buffer> readTextFile(const File& file, const struct stat& fileStat);

// The same for a pipe or a character device (a terminal, /dev/null), which
// may never be written to and may never end: it must be written to within
// `wait` of the call and end by then. `file` may be open without blocking
// (O_NONBLOCK), so that opening a pipe that no program writes to did not
// wait; it is made blocking once there is something to read. Fails, besides
// as readTextFile does, with "read PATH: nothing was written to the KIND
// within N s" or "read PATH: the KIND did not end within N s", N being
// `wait`'s seconds and KIND "pipe", "terminal" or "device".
Result<Buffer> readStream(const File& file, const struct stat& fileStat, std::chrono::seconds wait);

}  // namespace kbrotate
