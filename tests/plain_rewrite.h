// The new content of a configuration made the plain way, which the tool's own
// rewrite is held to by the tests and the fuzzers.
#pragma once

#include <string>
#include <string_view>

#include "cycling/layout_list.h"
#include "cycling/line_cursor.h"
#include "cycling/new_config.h"
#include "cycling/toggle_line.h"

namespace kbrotate::test {

// Every line of `config`, one after the other, each ended by a line feed: a
// target line whose last word changes through toggleLine, every other line,
// target lines that do not switch included, as read.
inline std::string plainRewrite(std::string_view config, const LayoutList& layouts) {
  std::string rewritten;
  LineCursor lines(config);
  std::string_view line;
  while (lines.next(line)) {
    const bool switches = isTargetLine(line) && layouts.next(currentLayoutOf(line)) != currentLayoutOf(line);
    rewritten.append(switches ? toggleLine(line, layouts) : std::string(line)).push_back('\n');
  }
  return rewritten;
}

}  // namespace kbrotate::test
