#include "cycling/line_cursor.h"

namespace kbrotate {

std::size_t findCarriageReturn(std::string_view text, std::size_t from) { return text.find('\r', from); }

std::size_t findUnendedLastLine(std::string_view text) {
  if (text.empty() || text.back() == '\n') {
    return std::string_view::npos;
  }
  const std::size_t lastLineFeed = text.rfind('\n');
  return lastLineFeed == std::string_view::npos ? 0 : lastLineFeed + 1;
}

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
