// The failure of a run whose key press would not move the layout as the
// user means it: it says why, and what to write instead.
#pragma once

#include <string_view>

#include "base/result.h"
#include "cycling/layout_list.h"

namespace kbrotate {

// Whether the run may write the new content of `config`, the text of the
// configuration file at `configFile`, given `layouts`, read from
// `layoutFile`, and whether the rewrite moved any target line to another
// layout (`switchesLayout`). It fails when
//   - no target line holds a layout of the list: "no layout of LIST is in
//     CONFIG: ...";
//   - every layout the file holds is followed by itself in the list (a list
//     of one layout): "no layout of LIST would change in CONFIG: ...";
//   - a target line holds a layout of the list written another way, which
//     would stay behind while other lines move: "a layout of LIST written
//     another way would stay behind in CONFIG: ...".
// What follows names the line and its word ("line N ends in 'WORD', and the
// list has 'us', 'de'"), and, in brackets, advice a user can follow as it
// stands, in whole lines to copy: the line as it should read (or the two
// lines it becomes), the lines to make the list, or the line for a file of
// its own; for a group, the way to switch whole groups and the way to switch
// single layouts. Words and lines are quoted by quote(); the change to a
// line too long to quote is named by the place of its words. In a Lua file
// (`configFile` ends in ".lua") a word of a comment is never named or moved:
// the comment goes to a line of its own.
Status checkSwitch(std::string_view configFile, std::string_view config, std::string_view layoutFile,
                   const LayoutList& layouts, bool switchesLayout);

}  // namespace kbrotate
