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

// The lines that can change: those that hold the marker, and those whose
// line end is not a single line feed. Rather than walking every line, the
// scan jumps from one such candidate to the next.
class CandidateScan {
 public:
  explicit CandidateScan(std::string_view text)
      : text_(text),
        lastLineStart_(findUnendedLastLine(text)),
        marker_(text.find(targetMarker)),
        carriageReturn_(findCarriageReturn(text, 0)) {}

  // The start of the first line that can change from `from` on, which starts
  // a line, or npos when none can.
  std::size_t next(std::size_t from) {
    if (marker_ < from) {
      marker_ = text_.find(targetMarker, from);
    }
    if (carriageReturn_ < from) {
      carriageReturn_ = findCarriageReturn(text_, from);
    }
    std::size_t candidate = std::min(marker_, carriageReturn_);
    if (candidate == npos && lastLineStart_ != npos && lastLineStart_ >= from) {
      candidate = lastLineStart_;
    }
    return candidate == npos ? npos : startOfLine(text_, from, candidate);
  }

 private:
  std::string_view text_;
  std::size_t lastLineStart_;
  std::size_t marker_;
  std::size_t carriageReturn_;
};

// Puts `newLine` into the new content in place of `previous`, the line of
// `text` at `lineStart` with its line end: from its first byte that differs
// when it is the first line to change (its tail is still empty: every line
// that changes adds at least its line feed), or else after the unchanged
// bytes since `copied`, which it then moves past the line.
Status replaceLine(NewContent& content, std::string_view text, std::size_t& copied, std::size_t lineStart,
                   std::string_view previous, std::string_view newLine) {
  Buffer& tail = content.tail;
  std::size_t skipped = 0;
  if (tail.size() == 0) {
    skipped = commonPrefixLength(previous, newLine);
    content.first = lineStart + skipped;
    // Room for the rest of the text, and for a few bytes of growth, at once.
    TRY(tail.reserve(text.size() - content.first + 64));
  } else {
    TRY(tail.append(text.substr(copied, lineStart - copied)));
  }
  TRY(tail.append(newLine.substr(skipped)));
  TRY(tail.append("\n"));
  copied = lineStart + previous.size();
  const std::size_t appended = newLine.size() + 1 - skipped;
  const std::string_view replacement(tail.data() + tail.size() - appended, appended);
  content.sharedTail = text.size() - copied + commonSuffixLength(previous.substr(skipped), replacement);
  return {};
}

}  // namespace

Result<RewrittenConfig> rewriteConfig(std::string_view text, const LayoutList& layouts, Syntax syntax) {
  RewrittenConfig rewritten;
  CandidateScan candidates(text);
  LuaBlocks blocks(text);
  std::size_t copied = 0;  // text[0, copied) is accounted for in the new content
  std::size_t from = 0;    // where the next line to look at starts
  std::string toggled;
  for (std::size_t lineStart = candidates.next(0); lineStart != npos; lineStart = candidates.next(from)) {
    LineCursor cursor(text, lineStart);
    std::string_view line;
    cursor.next(line);
    from = cursor.position();
    const std::string_view previous = text.substr(lineStart, from - lineStart);  // with its line end

    std::string_view newLine = line;
    if (isTargetLine(line)) {
      const std::string_view current = currentLayoutOf(line);
      const bool commented = syntax == Syntax::lua && isInLuaComment(line, current, blocks.openAt(lineStart));
      const std::string_view next = commented ? current : layouts.next(current);
      // next() hands back a layout of the list, or `current` itself.
      const bool listed = next.data() != current.data();
      const bool switches = listed && next != current;
      rewritten.switchesLayout = rewritten.switchesLayout || switches;
      rewritten.keepsWord = rewritten.keepsWord || (!listed && !current.empty());
      if (switches) {
        toggled = toggleLine(line, layouts);
        newLine = toggled;
      }
    }
    if (newLine.size() > maxLineLength) {
      const auto number = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lineStart), '\n') + 1;
      return Error("line " + std::to_string(number) + " would hold more than " + std::to_string(maxLineLength) +
                   " bytes after the switch");
    }
    if (previous.size() == newLine.size() + 1 && previous.back() == '\n' && previous.starts_with(newLine)) {
      continue;
    }
    TRY(replaceLine(rewritten.content, text, copied, lineStart, previous, newLine));
  }
  NewContent& content = rewritten.content;
  if (content.tail.size() == 0) {
    content.first = text.size();
  } else {
    TRY(content.tail.append(text.substr(copied)));
  }
  return rewritten;
}

}  // namespace kbrotate
