// The new content of the configuration file: every target line moved on to
// the next layout, every line end made a single line feed.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "cycling/layout_list.h"
#include "cycling/lua_comments.h"
#include "inplace/new_content.h"

namespace kbrotate {

// The bytes that make a line of the configuration file a target line.
inline constexpr std::string_view targetMarker = "kb_layout";

// Whether `line` is a target line: it contains "kb_layout" anywhere,
// comments included.
inline bool isTargetLine(std::string_view line) { return line.find(targetMarker) != std::string_view::npos; }

// What the rewrite of the configuration makes: the new content, and what
// its target lines do.
struct RewrittenConfig {
  NewContent content;
  // Whether any target line moves to another layout. When none does, the
  // run has nothing to switch.
  bool switchesLayout = false;
  // Whether any target line has a last word that is no layout of the list
  // (or, in a Lua file, stands in a comment), which may be one written
  // another way.
  bool keepsWord = false;
};

// The rewrite of the configuration bytes `text`: in its new content every
// target line is rewritten by toggleLine against `layouts`, every other line
// kept byte for byte, and each line ended by a single line feed; in a Lua
// file (`syntax`), a target line whose last word stands in a comment does
// not switch. Fails with "line N would hold more than 65535 bytes after the
// switch" when a rewritten line could not be read back, or with
// Error::outOfMemory() when no memory can be had for the new content.
Result<RewrittenConfig> rewriteConfig(std::string_view text, const LayoutList& layouts, Syntax syntax = Syntax::plain);

}  // namespace kbrotate
