// The cycle of keyboard layouts and the rewrite of one configuration line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffer.h"
#include "base/error.h"
#include "base/system.h"

namespace kbrotate {

// The layouts of the layout list file in file order, followed by a copy of
// the first one, so that every layout but that closing entry has a successor.
class LayoutList {
 public:
  // Builds the list from the text of a layout list file: each line trimmed of
  // white space is one layout, byte for byte; blank lines are skipped. The
  // list is empty when the text holds no layout.
  static LayoutList fromText(Buffer text);

  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // The layouts and the closing entry.
  [[nodiscard]] std::span<const std::string_view> entries() const { return entries_; }

 private:
  Buffer text_;
  std::vector<std::string_view> entries_;
};

// Reads the layout list file at `layoutFile` and closes it. Fails with the
// file's open or read failure, the over-long-line failure, or "no layouts
// found in PATH" when it holds no layout.
Result<LayoutList> readLayouts(const std::string& layoutFile, System& system = System::real());

// Rewrites one target line: its last word before the first "#", when it is a
// layout of the list, becomes the next layout. The line also comes back
// normalised: each space or tab of its indentation becomes a space, words are
// set apart by single spaces, and a comment follows " # " trimmed of white
// space. A line with no word before its first "#" comes back as it is.
std::string toggleLine(std::string_view line, const LayoutList& layouts);

}  // namespace kbrotate
