// The new content of the configuration file: every target line moved on to
// the next layout, every line end made a single line feed.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/buffer.h"
#include "base/result.h"
#include "cycling/layout_list.h"

namespace kbrotate {

// The bytes that make a line of the configuration file a target line.
inline constexpr std::string_view targetMarker = "kb_layout";

// Whether `line` is a target line: it contains "kb_layout" anywhere,
// comments included.
inline bool isTargetLine(std::string_view line) { return line.find(targetMarker) != std::string_view::npos; }

// The new content, told by where it differs from the previous one: the
// bytes before firstChange are the previous content's own.
struct NewConfig {
  // Whether any target line moves to another layout. When none does, the
  // run has nothing to switch.
  bool switchesLayout = false;
  // Whether any target line has a last word that is no layout of the list,
  // which may be one written another way.
  bool keepsWord = false;
  // Whether any byte differs from the previous content. Only then:
  bool differs = false;
  // Where the first byte that differs is, the same in both contents.
  std::size_t firstChange = 0;
  // The new content from firstChange to its end.
  Buffer bytes;
  // How many bytes both contents share at their ends, after the last byte
  // that differs.
  std::size_t sharedTail = 0;

  // The size of the new content; only when it differs.
  [[nodiscard]] std::size_t size() const { return firstChange + bytes.size(); }
};

// The new content for the configuration bytes `text`: every target line
// rewritten by toggleLine against `layouts`, every other line kept byte for
// byte, and each line ended by a single line feed. Fails with "line N would
// hold more than 65535 bytes after the switch" when a rewritten line could
// not be read back, or with Error::outOfMemory() when no memory can be had
// for the new content.
Result<NewConfig> rewriteConfig(std::string_view text, const LayoutList& layouts);

}  // namespace kbrotate
