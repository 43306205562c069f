// The rewrite of one target line: its layout moves on to the next one.
#pragma once

#include <string>
#include <string_view>

#include "cycling/layout_list.h"

namespace kbrotate {

// Rewrites one target line: its last word before the first "#", when it is a
// layout of the list followed by another one, becomes that next layout, and
// the line comes back normalised: each space or tab of its indentation
// becomes a space, words are set apart by single spaces, and a comment
// follows " # " trimmed of white space. A line whose last word stays what it
// is (no layout of the list, one the list follows with itself, or no word
// before its first "#") comes back as it is, the user's own text.
std::string toggleLine(std::string_view line, const LayoutList& layouts);

// The word of `line` that toggleLine looks up in the list: its last word
// before the first "#", or an empty text when there is none.
std::string_view currentLayoutOf(std::string_view line);

}  // namespace kbrotate
