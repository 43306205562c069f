// The new content of a configuration made the plain way, which the tool's own
// rewrite is held to by the tests and the fuzzers.
#pragma once

#include <string>
#include <string_view>

#include "cycling/layout_list.h"
#include "cycling/line_cursor.h"
#include "cycling/lua_comments.h"
#include "cycling/new_config.h"
#include "cycling/toggle_line.h"

namespace kbrotate::test {

// Every line of `config`, one after the other, each ended by a line feed: a
// target line whose last word changes through toggleLine, every other line,
// target lines that do not switch included, as read. In a Lua file every
// line is read for its comments, and a last word in one does not change.
inline std::string plainRewrite(std::string_view config, const LayoutList& layouts, Syntax syntax = Syntax::plain) {
  std::string rewritten;
  LineCursor lines(config);
  std::string_view line;
  int openBlock = noBlock;
  while (lines.next(line)) {
    const int open = openBlock;
    openBlock = syntax == Syntax::lua ? readLuaLine(line, open).openBlock : noBlock;
    const std::string_view current = currentLayoutOf(line);
    const bool commented = syntax == Syntax::lua && isInLuaComment(line, current, open);
    const bool switches = isTargetLine(line) && !commented && layouts.next(current) != current;
    rewritten.append(switches ? toggleLine(line, layouts) : std::string(line)).push_back('\n');
  }
  return rewritten;
}

}  // namespace kbrotate::test
