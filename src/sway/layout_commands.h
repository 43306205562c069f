// The layout settings of a file that sway's configuration includes, read as
// sway reads it, checked, and written as commands for sway's command socket.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kbrotate::sway {

// One "input IDENTIFIER xkb_layout VALUE" setting of the file, with the
// quotes the file put around either word taken off.
struct LayoutSetting {
  std::size_t line = 0;  // where it starts in the file, from 1
  std::string identifier;
  std::string layout;
};

// The settings of `content`, the text of the file `path`, in its order. The
// text is read as sway reads its configuration: a line that starts with #
// is a comment, a line that ends in a backslash goes on on the next one,
// and a block ("input type:keyboard {" ... "}", its "{" also on a line of
// its own) puts its header before each line inside it. Every setting is
// checked before any is handed on: the identifier holds printable
// characters other than " and \, the layout is a layout name, or names
// joined by commas for a group, each with an optional variant in
// parentheses, all made of letters, digits, _ and -, and nothing follows
// the layout. A failure names the line and the word; a file without a
// setting is a failure too.
Result<std::vector<LayoutSetting>> readLayoutSettings(std::string_view content, std::string_view path);

// The command that hands `settings` to sway, one "input ... xkb_layout ..."
// a setting, joined by ";". Each word is sent in double quotes, so that
// sway's socket, which ends a command at a comma or a semicolon outside
// quotes, keeps each setting whole.
std::string commandFor(const std::vector<LayoutSetting>& settings);

// Whether sway's answer to a command of `count` settings says that each was
// applied: a JSON list with one {"success": true, ...} for each. A failure
// holds the answer, its white space squeezed to single spaces.
Status checkAnswer(std::string_view answer, std::size_t count);

}  // namespace kbrotate::sway
