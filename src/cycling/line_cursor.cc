#include "cycling/line_cursor.h"

namespace kbrotate {

bool LineCursor::next(std::string_view& line) {
  if (rest_.empty()) {
    return false;
  }
  const std::size_t lineFeed = rest_.find('\n');
  if (lineFeed == std::string_view::npos) {
    line = dropCarriageReturn(rest_);
    rest_ = {};
  } else {
    line = dropCarriageReturn(rest_.substr(0, lineFeed));
    rest_.remove_prefix(lineFeed + 1);
  }
  return true;
}

}  // namespace kbrotate
