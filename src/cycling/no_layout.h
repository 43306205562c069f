// The failure of a run whose configuration holds no layout of the list: a key
// press that would move nothing says why, and what to write instead.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cycling/layout_list.h"

namespace kbrotate {

// Why no target line of `config`, the text of the configuration file at
// `configFile`, holds a layout of `layouts`, read from `layoutFile`:
//   "no layout of LIST is in CONFIG: " followed by one of
//   - "no line holds kb_layout";
//   - "kb_layout stands only in comments, as on line N";
//   - "line N sets no layout, and the list has 'us', 'de'";
//   - "line N ends in 'WORD', and the list has 'us', 'de'", with advice in
//     brackets where the line's word is a layout of the list written another
//     way (quoted, with a trailing comma, glued to "kb_layout=", or part of
//     a group), is not the line's last word, or where a layout of the list
//     holds white space, which no word can.
// The line named is the first that has advice, or else the first target
// line with a word.
Error explainNoLayout(std::string_view configFile, std::string_view config, std::string_view layoutFile,
                      const LayoutList& layouts);

}  // namespace kbrotate
