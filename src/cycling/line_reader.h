// Reading the tool's text files as lines.
//
// A line ends at each line feed. A carriage return directly before that line
// feed, or at the very end of the file, belongs to the line end. A last line
// without a line feed is still a line, the end of the file right after a line
// feed adds no empty line, and an empty file has no lines.
#pragma once

#include <cstddef>
#include <string_view>

#include "cycling/buffer.h"
#include "cycling/error.h"
#include "cycling/file.h"

namespace kbrotate {

// The most bytes a line may hold before its line feed, a carriage return
// before the line feed included.
inline constexpr std::size_t maxLineLength = 65535;

// Reads all of `file` into one buffer. Fails with the read failure, or with
// an over-long-line failure when a line is longer than maxLineLength; then it
// has read no more than a line's length past the last line feed, so a file
// without line feeds (/dev/zero) fails promptly.
// `status` is the file's own, which sizes the buffer.
Result<Buffer> readLines(const File& file, const struct stat& status);

// The over-long-line failure for the file at `path`.
Error overLongLine(std::string_view path);

// Walks the lines of a text, each without its line end.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) {}

  // Sets `line` to the next line; false when there is none left.
  bool next(std::string_view& line);

 private:
  std::string_view rest_;
};

// `line` (up to but not including its line feed, or the end of the text)
// without the carriage return that belongs to its line end.
inline std::string_view dropCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

}  // namespace kbrotate
