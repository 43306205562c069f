#include "cycling/line_cursor.h"

namespace kbrotate {

bool LineCursor::next(std::string_view& line) {
  if (position_ >= text_.size()) {
    return false;
  }
  const std::size_t lineFeed = text_.find('\n', position_);
  const std::size_t end = lineFeed == std::string_view::npos ? text_.size() : lineFeed;
  line = text_.substr(position_, end - position_);
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  position_ = lineFeed == std::string_view::npos ? text_.size() : lineFeed + 1;
  return true;
}

}  // namespace kbrotate
