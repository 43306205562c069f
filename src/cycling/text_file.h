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

// When a stream must end by.
struct StreamDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::seconds wait;  // how long after the start of the wait `at` is
  std::string_view kind;      // what the stream is: "pipe", "terminal", ...
};

// The same for a pipe or a device that must end by `deadline`: each read
// waits for input at most until then (File::waitForInput), and the read
// fails with "read PATH: the KIND did not end within N s" when the deadline
// passes first, N being its `wait`.
Result<Buffer> readTextFile(const File& file, const struct stat& fileStat, const StreamDeadline& deadline);

}  // namespace kbrotate
