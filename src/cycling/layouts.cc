#include "cycling/layouts.h"

#include <fcntl.h>

#include <algorithm>
#include <utility>

#include "base/file.h"
#include "cycling/file_bytes.h"
#include "cycling/line_cursor.h"
#include "cycling/white_space.h"

namespace kbrotate {
namespace {

// The first word of `text` after any white space, and what follows it.
std::string_view takeWord(std::string_view& text) {
  while (std::size_t length = spaceLengthAtStart(text)) {
    text.remove_prefix(length);
  }
  const std::size_t end = findSpace(text);
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// Where the last word of `code`, which ends in no white space, starts.
std::size_t lastWordStart(std::string_view code) {
  std::size_t start = code.size();
  while (start > 0 && spaceLengthAtEnd(code.substr(0, start)) == 0) {
    --start;
  }
  return start;
}

}  // namespace

LayoutList LayoutList::fromText(Buffer text) {
  LayoutList list;
  list.text_ = std::move(text);
  // Layout lists are a handful of lines: one allocation for the usual case.
  list.entries_.reserve(8);
  LineCursor lines(list.text_.view());
  std::string_view line;
  while (lines.next(line)) {
    if (const std::string_view layout = trimSpace(line); !layout.empty()) {
      list.entries_.push_back(layout);
    }
  }
  if (!list.entries_.empty()) {
    list.entries_.push_back(list.entries_.front());
  }
  return list;
}

Result<LayoutList> readLayouts(const std::string& layoutFile, System& system) {
  // The file is closed on return, before anyone opens the configuration.
  TRY_ASSIGN(auto&& file, File::open(layoutFile, O_RDONLY, system));
  TRY_ASSIGN(auto&& text, readFileBytes(file));
  LayoutList layouts = LayoutList::fromText(std::move(text));
  if (layouts.empty()) {
    return Error("no layouts found in " + layoutFile);
  }
  return layouts;
}

std::string toggleLine(std::string_view line, const LayoutList& layouts) {
  std::size_t indentLength = 0;
  while (indentLength < line.size() && (line[indentLength] == ' ' || line[indentLength] == '\t')) {
    ++indentLength;
  }
  const std::size_t hash = line.find('#');
  std::string_view code = trimSpace(line.substr(0, hash));
  if (code.empty()) {
    // "kb_layout" stands only in a comment: a commented-out setting, which
    // names no current layout. It is kept exactly as the user wrote it.
    return std::string(line);
  }

  const std::size_t currentStart = lastWordStart(code);
  const std::string_view currentLayout = code.substr(currentStart);
  const std::span<const std::string_view> entries = layouts.entries();
  const auto current = std::find(entries.begin(), entries.end(), currentLayout);
  // The closing entry repeats the first, so a match always has a successor.
  const std::string_view newLayout = current == entries.end() ? currentLayout : *(current + 1);

  std::string newLine(indentLength, ' ');
  newLine.reserve(line.size() + newLayout.size() + 3);
  code = code.substr(0, currentStart);
  for (std::string_view word = takeWord(code); !word.empty(); word = takeWord(code)) {
    newLine.append(word).push_back(' ');
  }
  newLine.append(newLayout);
  if (hash != std::string_view::npos) {
    newLine.append(" # ").append(trimSpace(line.substr(hash + 1)));
  }
  return newLine;
}

}  // namespace kbrotate
