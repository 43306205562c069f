#include "cycling/new_config.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cycling/line_cursor.h"
#include "cycling/text_file.h"
#include "cycling/toggle_line.h"

namespace kbrotate {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The start of the line that holds the byte at `index`, searching no further
// back than `lineStart`, which is known to start a line.
std::size_t startOfLine(std::string_view text, std::size_t lineStart, std::size_t index) {
  const void* lineFeed = ::memrchr(text.data() + lineStart, '\n', index - lineStart);
  return lineFeed == nullptr ? lineStart
                             : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text.data()) + 1;
}

std::size_t commonPrefixLength(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

std::size_t commonSuffixLength(std::string_view a, std::string_view b) {
  return static_cast<std::size_t>(std::mismatch(a.rbegin(), a.rend(), b.rbegin(), b.rend()).first - a.rbegin());
}

}  // namespace

Result<NewConfig> rewriteConfig(std::string_view text, const LayoutList& layouts, System& system) {
  NewConfig newConfig(system);
  Buffer& bytes = newConfig.bytes;

  // Only a few lines can change: those that hold the marker, and those whose
  // line end is not a single line feed. Rather than walking every line, the
  // scan jumps from one such candidate to the next, and the line cursor and
  // isTargetLine say what becomes of it.
  const std::size_t lastLineStart = findUnendedLastLine(text);
  std::size_t marker = text.find(targetMarker);
  std::size_t carriageReturn = findCarriageReturn(text, 0);
  std::size_t copied = 0;  // text[0, copied) is accounted for in the new content
  std::size_t from = 0;    // where the next line to look at starts
  std::string toggled;
  for (;;) {
    if (marker < from) {
      marker = text.find(targetMarker, from);
    }
    if (carriageReturn < from) {
      carriageReturn = findCarriageReturn(text, from);
    }
    std::size_t candidate = std::min(marker, carriageReturn);
    if (candidate == npos && lastLineStart != npos && lastLineStart >= from) {
      candidate = lastLineStart;
    }
    if (candidate == npos) {
      break;
    }

    const std::size_t lineStart = startOfLine(text, from, candidate);
    LineCursor cursor(text, lineStart);
    std::string_view line;
    cursor.next(line);
    from = cursor.position();
    const std::string_view previous = text.substr(lineStart, from - lineStart);  // with its line end

    std::string_view newLine = line;
    if (isTargetLine(line)) {
      newConfig.holdsLayout = newConfig.holdsLayout || layouts.contains(currentLayoutOf(line));
      toggled = toggleLine(line, layouts);
      newLine = toggled;
    }
    if (newLine.size() > maxLineLength) {
      const auto number = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n') + 1;
      return Error("line " + std::to_string(number) + " would hold more than " + std::to_string(maxLineLength) +
                   " bytes after the switch");
    }
    if (previous.size() == newLine.size() + 1 && previous.back() == '\n' && previous.starts_with(newLine)) {
      continue;
    }

    // The new line goes in from the first byte that differs, if it is the
    // first to change, or else after the unchanged lines since the last.
    std::size_t skipped = 0;
    if (!newConfig.differs) {
      skipped = commonPrefixLength(previous, newLine);
      newConfig.differs = true;
      newConfig.firstChange = lineStart + skipped;
      // Room for the rest of the text, and for a few bytes of growth, at once.
      TRY(bytes.reserve(text.size() - newConfig.firstChange + 64));
    } else {
      TRY(bytes.append(text.substr(copied, lineStart - copied)));
    }
    TRY(bytes.append(newLine.substr(skipped)));
    TRY(bytes.append("\n"));
    copied = from;
    const std::size_t appended = newLine.size() + 1 - skipped;
    const std::string_view replacement(bytes.data() + bytes.size() - appended, appended);
    newConfig.sharedTail = text.size() - from + commonSuffixLength(previous.substr(skipped), replacement);
  }
  if (newConfig.differs) {
    TRY(bytes.append(text.substr(copied)));
  }
  return newConfig;
}

}  // namespace kbrotate
