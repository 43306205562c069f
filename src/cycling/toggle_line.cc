#include "cycling/toggle_line.h"

#include <algorithm>

#include "cycling/white_space.h"

namespace kbrotate {
namespace {

// Where the last word of `code`, which ends in no white space, starts.
std::size_t lastWordStart(std::string_view code) {
  std::size_t start = code.size();
  while (start > 0 && spaceLengthAtEnd(code.substr(0, start)) == 0) {
    --start;
  }
  return start;
}

}  // namespace

std::string_view currentLayoutOf(std::string_view line) {
  const std::string_view code = trimSpace(line.substr(0, line.find('#')));
  return code.substr(lastWordStart(code));
}

std::string toggleLine(std::string_view line, const LayoutList& layouts) {
  const std::size_t indentLength = std::min(line.find_first_not_of(" \t"), line.size());
  const std::size_t hash = line.find('#');
  std::string_view code = trimSpace(line.substr(0, hash));
  if (code.empty()) {
    // "kb_layout" stands only in a comment: a commented-out setting, which
    // names no current layout.
    return std::string(line);
  }

  const std::size_t currentStart = lastWordStart(code);
  const std::string_view currentLayout = code.substr(currentStart);
  const std::string_view newLayout = layouts.next(currentLayout);
  if (newLayout == currentLayout) {
    // The run does not switch this line: it is the user's text, kept as read.
    return std::string(line);
  }

  std::string newLine(indentLength, ' ');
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
