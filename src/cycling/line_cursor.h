// Walking a text as lines.
//
// A line ends at each line feed. A carriage return directly before that line
// feed, or at the very end of the text, belongs to the line end. A last line
// without a line feed is still a line, the end of the text right after a line
// feed adds no empty line, and an empty text has no lines.
#pragma once

#include <string_view>

namespace kbrotate {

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
