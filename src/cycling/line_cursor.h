// Walking a text as lines: the one place that says where a line ends.
//
// A line ends at each line feed. A carriage return directly before that line
// feed, or at the very end of the text, belongs to the line end. A last line
// without a line feed is still a line, the end of the text right after a line
// feed adds no empty line, and an empty text has no lines.
#pragma once

#include <cstddef>
#include <string_view>

namespace kbrotate {

// Where, from `from` on, the next line may be whose line end is other than a
// single line feed: the next carriage return, or npos when there is none.
std::size_t findCarriageReturn(std::string_view text, std::size_t from);

// Where the last line of `text` starts when it has no line feed (its line
// end is the end of the text), or npos.
std::size_t findUnendedLastLine(std::string_view text);

// Walks the lines of a text, each without its line end.
class LineCursor {
 public:
  // Starts at `start`, which must be the start of a line of `text`.
  explicit LineCursor(std::string_view text, std::size_t start = 0) : text_(text), position_(start) {}

  // Sets `line` to the next line; false when there is none left.
  bool next(std::string_view& line);

  // Where the next line starts: after the line end of the last line read.
  [[nodiscard]] std::size_t position() const { return position_; }

 private:
  std::string_view text_;
  std::size_t position_;
};

}  // namespace kbrotate
