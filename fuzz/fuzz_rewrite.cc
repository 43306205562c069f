// The layout list and the rewrite of the configuration, over arbitrary bytes.
// The input is a layout list file and a configuration file, split at the
// first NUL byte; a list that starts with "--" makes the configuration a Lua
// file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "cycling/layout_list.h"
#include "cycling/line_cursor.h"
#include "cycling/new_config.h"
#include "cycling/toggle_line.h"
#include "fuzz_check.h"
#include "plain_rewrite.h"

namespace {

// The length of the well-formed UTF-8 character at the start of `text` and
// its code point, or 0 when the bytes there are malformed. Decoded here by
// the book, apart from the tool's own white-space code.
std::size_t decode(std::string_view text, char32_t& point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1FU, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0FU, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07U, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    point = (point << 6) | (byte(i) & 0x3FU);
  }
  if (point < minimum || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Unicode's White_Space property.
bool isWhiteSpace(char32_t point) {
  return (point >= 0x09 && point <= 0x0D) || point == 0x20 || point == 0x85 || point == 0xA0 || point == 0x1680 ||
         (point >= 0x2000 && point <= 0x200A) || point == 0x2028 || point == 0x2029 || point == 0x202F ||
         point == 0x205F || point == 0x3000;
}

// The words of `text`, split at every run of white space.
std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t wordStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t point = 0;
    const std::size_t length = decode(text.substr(i), point);
    if (length > 0 && isWhiteSpace(point)) {
      if (i > wordStart) {
        words.push_back(text.substr(wordStart, i - wordStart));
      }
      i += length;
      wordStart = i;
    } else {
      i += length > 0 ? length : 1;
    }
  }
  if (i > wordStart) {
    words.push_back(text.substr(wordStart));
  }
  return words;
}

std::size_t countLines(std::string_view text) {
  std::size_t count = 0;
  kbrotate::LineCursor lines(text);
  std::string_view line;
  while (lines.next(line)) {
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kbrotate;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view layoutText = input.substr(0, split);
  const std::string_view config = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const LayoutList layouts = LayoutList::fromText(test::bufferOf(layoutText));
  if (layouts.empty()) {
    return 0;
  }
  const auto entries = layouts.entries();
  check(entries.size() >= 2 && entries.front() == entries.back());

  // Each target line: only its last word moves, and only to its successor.
  LineCursor lines(config);
  std::string_view line;
  while (lines.next(line)) {
    if (!isTargetLine(line)) {
      continue;
    }
    const std::string toggled = toggleLine(line, layouts);
    check(toggled.find('\n') == std::string::npos);
    const std::vector<std::string_view> words = wordsOf(line.substr(0, line.find('#')));
    if (words.empty()) {
      check(toggled == line);  // a commented-out setting stays as it is
    } else {
      // Only the last word can change, and only to its successor; a layout
      // that is itself more than one word or holds a "#" reads differently
      // once written, so it is left out here.
      const auto current = std::find(entries.begin(), entries.end(), words.back());
      const std::string_view newLayout = current == entries.end() ? words.back() : *(current + 1);
      if (wordsOf(newLayout).size() == 1 && newLayout.find('#') == std::string_view::npos) {
        const std::vector<std::string_view> newWords = wordsOf(std::string_view(toggled).substr(0, toggled.find('#')));
        check(newWords.size() == words.size());
        check(std::equal(words.begin(), words.end() - 1, newWords.begin()));
        check(newWords.back() == newLayout);
      }
      // A line whose last word does not change is kept as read.
      if (newLayout == words.back()) {
        check(toggled == line);
      }
    }
  }

  // The rewrite that jumps between the lines that can change equals the
  // plain one, and what it says of the change holds; in a Lua file too, whose
  // block comments it follows from line to line.
  const Syntax syntax = layoutText.starts_with("--") ? Syntax::lua : Syntax::plain;
  const std::string expected = test::plainRewrite(config, layouts, syntax);
  const Result<RewrittenConfig> rewritten = rewriteConfig(config, layouts, syntax);
  if (!rewritten.ok()) {
    check(rewritten.error().text().find("would hold more than") != std::string::npos);
    return 0;
  }
  const NewContent& made = rewritten.value().content;
  check(test::newContentOf(config, made) == expected);
  check(made.differsFrom(config.size()) == (expected != config));
  check(made.size() == expected.size());
  if (made.differsFrom(config.size())) {
    const std::size_t first = made.first;
    check(first <= config.size() && config.compare(0, first, expected, 0, first) == 0);
    check(first == config.size() || first == expected.size() || config[first] != expected[first]);
    check(made.sharedTail <= config.size() - first && made.sharedTail <= expected.size() - first);
    check(config.compare(config.size() - made.sharedTail, made.sharedTail, expected, expected.size() - made.sharedTail,
                         made.sharedTail) == 0);
  }
  check(countLines(expected) == countLines(config));
  check(expected.empty() || expected.back() == '\n');
  return 0;
}
