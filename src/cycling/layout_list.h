// The cycle of keyboard layouts, as the layout list file gives it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/buffer.h"
#include "base/result.h"
#include "base/system.h"

namespace kbrotate {

// The layouts of the layout list file in file order, followed by a copy of
// the first one, so that every layout but that closing entry has a successor.
class LayoutList {
 public:
  // Builds the list from the text of a layout list file: each line trimmed of
  // white space is one layout, byte for byte; blank lines and comments (lines
  // that start with "#" after their white space) are skipped. The list is
  // empty when the text holds no layout.
  static LayoutList fromText(Buffer text);

  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // The layout that follows `layout` in the list, or `layout` itself when
  // it is none of the list's: the match is byte for byte, and the first
  // match counts.
  [[nodiscard]] std::string_view next(std::string_view layout) const;

  // Whether `layout` is one of the list's, byte for byte.
  [[nodiscard]] bool contains(std::string_view layout) const;

  // The layouts alone, without the closing entry.
  [[nodiscard]] std::span<const std::string_view> layouts() const {
    return entries().first(entries_.empty() ? 0 : entries_.size() - 1);
  }

  // The layouts and the closing entry.
  [[nodiscard]] std::span<const std::string_view> entries() const { return entries_; }

  // The number of the line of the layout list file that holds `layout`, one
  // of the list's own views.
  [[nodiscard]] std::size_t lineOf(std::string_view layout) const;

 private:
  explicit LayoutList(Buffer text) : text_(std::move(text)) {}

  Buffer text_;
  std::vector<std::string_view> entries_;
};

// Reads the layout list file at `layoutFile` and closes it. Fails with the
// file's open or read failure, the over-long-line failure, "read PATH:
// nothing was written to the pipe within 5 s" for a pipe that stays empty,
// "read PATH: the pipe did not end within 5 s" for one whose writer keeps it
// open past 5 s from the start of the wait (the same, with "terminal" or
// "device", for a terminal or another character device), with "line N of
// PATH: the layout 'L' holds ..." for a layout that holds white space or a
// "#", which no word of a target line can, or "no layouts found in PATH"
// when it holds no layout.
Result<LayoutList> readLayouts(const std::string& layoutFile, System& system);

}  // namespace kbrotate
