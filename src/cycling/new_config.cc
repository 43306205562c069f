#include "cycling/new_config.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cycling/line_cursor.h"

namespace kbrotate {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The index of the first `byte` in `text` at or after `from`, or npos.
std::size_t findByte(std::string_view text, char byte, std::size_t from) {
  if (from >= text.size()) {
    return npos;
  }
  const void* found = std::memchr(text.data() + from, byte, text.size() - from);
  return found == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The index of the first "kb_layout" at or after `from`, or npos. memchr
// skips to each "k" at the speed of the C library's vector code.
std::size_t findTargetMarker(std::string_view text, std::size_t from) {
  for (;;) {
    from = findByte(text, targetMarker.front(), from);
    if (from == npos || text.substr(from, targetMarker.size()) == targetMarker) {
      return from;
    }
    ++from;
  }
}

// The index of the first carriage return at or after `from` that belongs to
// a line end: one directly before a line feed or at the end of the text.
std::size_t findLineEndCarriageReturn(std::string_view text, std::size_t from) {
  for (;;) {
    from = findByte(text, '\r', from);
    if (from == npos || from + 1 == text.size() || text[from + 1] == '\n') {
      return from;
    }
    ++from;
  }
}

// The start of the line that holds the byte at `index`, searching no further
// back than `lineStart`, which is known to start a line.
std::size_t startOfLine(std::string_view text, std::size_t lineStart, std::size_t index) {
  const void* lineFeed = ::memrchr(text.data() + lineStart, '\n', index - lineStart);
  return lineFeed == nullptr ? lineStart
                             : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text.data()) + 1;
}

std::size_t commonPrefixLength(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t length = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: a rewritten line shares most of its start.
    for (; length + 8 <= limit; length += 8) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a.data() + length, 8);
      std::memcpy(&y, b.data() + length, 8);
      if (x != y) {
        return length + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
      }
    }
  }
  while (length < limit && a[length] == b[length]) {
    ++length;
  }
  return length;
}

std::size_t commonSuffixLength(std::string_view a, std::string_view b) {
  std::size_t length = 0;
  while (length < a.size() && length < b.size() && a[a.size() - 1 - length] == b[b.size() - 1 - length]) {
    ++length;
  }
  return length;
}

}  // namespace

void NewConfig::replace(std::size_t begin, std::size_t end, std::string_view text) {
  std::string_view replaced = previous_.substr(begin, end - begin);
  const std::size_t prefix = commonPrefixLength(replaced, text);
  if (prefix == replaced.size() && prefix == text.size()) {
    return;
  }
  replaced.remove_prefix(prefix);
  text.remove_prefix(prefix);
  const std::size_t suffix = commonSuffixLength(replaced, text);
  replaced.remove_suffix(suffix);
  text.remove_suffix(suffix);
  size_ = size_ - replaced.size() + text.size();
  edits_.push_back({begin + prefix, end - suffix, std::string(text), std::string(replaced)});
}

void NewConfig::moveUnchanged(char* bytes, bool forward) const {
  // Stretch i lies between edit i - 1 and edit i (the one before the first
  // edit never moves); in the new content it is shifted by the growth of the
  // edits before it. A stretch that goes left can only land on stretches
  // before it, one that goes right only on stretches after it, so the first
  // are moved from the front and the second from the back, each before
  // anything lands on it.
  auto moveStretch = [&](std::size_t i, std::ptrdiff_t shift, bool goingLeft) {
    const std::size_t start = edits_[i - 1].end;
    const std::size_t length = (i < edits_.size() ? edits_[i].begin : previous_.size()) - start;
    const std::size_t newStart = start + static_cast<std::size_t>(shift);  // wraps as intended when shift < 0
    const std::size_t from = forward ? start : newStart;
    const std::size_t to = forward ? newStart : start;
    if (length > 0 && to != from && (to < from) == goingLeft) {
      std::memmove(bytes + to, bytes + from, length);
    }
  };
  std::ptrdiff_t shift = 0;
  for (std::size_t i = 1; i <= edits_.size(); ++i) {
    shift += edits_[i - 1].growth();
    moveStretch(i, shift, true);
  }
  for (std::size_t i = edits_.size(); i >= 1; --i) {
    moveStretch(i, shift, false);
    shift -= edits_[i - 1].growth();
  }
}

void NewConfig::apply(Buffer& bytes) const {
  moveUnchanged(bytes.data(), true);
  std::ptrdiff_t shift = 0;
  for (const Edit& edit : edits_) {
    const std::size_t newBegin = edit.begin + static_cast<std::size_t>(shift);  // wraps as intended when shift < 0
    std::memcpy(bytes.data() + newBegin, edit.text.data(), edit.text.size());
    shift += edit.growth();
  }
  bytes.resize(size_);
}

void NewConfig::undo(Buffer& bytes) const {
  moveUnchanged(bytes.data(), false);
  for (const Edit& edit : edits_) {
    std::memcpy(bytes.data() + edit.begin, edit.replaced.data(), edit.replaced.size());
  }
  bytes.resize(previous_.size());
}

NewConfig rewriteConfig(std::string_view text, const LayoutList& layouts) {
  NewConfig newConfig(text);
  // Rather than walking every line, jump between the two things that change
  // bytes: target lines, and carriage returns that belong to a line end.
  std::size_t lineStart = 0;  // every line before this has been dealt with
  std::size_t target = findTargetMarker(text, 0);
  std::size_t carriageReturn = findLineEndCarriageReturn(text, 0);
  while (target != npos || carriageReturn != npos) {
    // A carriage return that ends a line comes right before that line's end,
    // so one before the marker ends an earlier line: an edit of its own. The
    // one that ends the target's line goes with the rewritten line.
    if (carriageReturn < target) {
      newConfig.replace(carriageReturn, carriageReturn + 1, {});
      lineStart = carriageReturn + 2;
      carriageReturn = findLineEndCarriageReturn(text, lineStart);
      continue;
    }
    const std::size_t targetLineStart = startOfLine(text, lineStart, target);
    const std::size_t lineFeed = findByte(text, '\n', target);
    const std::size_t lineEnd = lineFeed == npos ? text.size() : lineFeed;
    const std::string_view line = text.substr(targetLineStart, lineEnd - targetLineStart);
    newConfig.replace(targetLineStart, lineEnd, toggleLine(dropCarriageReturn(line), layouts));
    lineStart = lineEnd + 1;
    target = findTargetMarker(text, lineStart);
    if (carriageReturn < lineStart) {
      carriageReturn = findLineEndCarriageReturn(text, lineStart);
    }
  }
  if (!text.empty() && text.back() != '\n') {
    newConfig.replace(text.size(), text.size(), "\n");
  }
  return newConfig;
}

}  // namespace kbrotate
