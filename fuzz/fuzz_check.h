// What the fuzzers share: ending a run on a property that does not hold, and
// the plain rewrite that the tool's own is held to.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cycling/layout_list.h"
#include "cycling/line_cursor.h"
#include "cycling/new_config.h"
#include "cycling/toggle_line.h"

namespace kbrotate::fuzz {

// Ends the run with the line of the property that does not hold.
inline void checkAt(bool holds, int line) {
  if (!holds) {
    static_cast<void>(std::fprintf(stderr, "property on line %d does not hold\n", line));
    std::abort();
  }
}

// The new content of `config` made the plain way: every line, one after the
// other, through isTargetLine and toggleLine, each ended by a line feed.
inline std::string plainRewrite(std::string_view config, const LayoutList& layouts) {
  std::string rewritten;
  LineCursor lines(config);
  std::string_view line;
  while (lines.next(line)) {
    rewritten.append(isTargetLine(line) ? toggleLine(line, layouts) : std::string(line)).push_back('\n');
  }
  return rewritten;
}

}  // namespace kbrotate::fuzz

#define check(holds) ::kbrotate::fuzz::checkAt(holds, __LINE__)
