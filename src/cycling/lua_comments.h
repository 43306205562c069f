// The comments of a configuration file written in Lua (a name ending in
// ".lua"): outside quotes, "--" starts a comment to the end of its line, and
// "--[[" (or "--[=[", with as many "=" in its closing "]=]") one that ends at
// its closing brackets, on the same line or a later one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kbrotate {

// How the configuration file's comments are written: with "#" only, or, in
// a Lua file, with "--" too.
enum class Syntax { plain, lua };

// The syntax of the configuration file at `path`: Lua for a name that ends
// in ".lua".
inline Syntax syntaxOf(std::string_view path) { return path.ends_with(".lua") ? Syntax::lua : Syntax::plain; }

// No block comment is open.
inline constexpr int noBlock = -1;

// One line of a Lua file, read for its comments.
struct LuaLine {
  // Where its first comment starts (0 for a line that starts inside a block
  // comment), or npos.
  std::size_t commentStart = std::string_view::npos;
  // Whether the byte asked about stands in a comment.
  bool inComment = false;
  // The level (the count of "=") of the block comment still open at its end,
  // or noBlock.
  int openBlock = noBlock;
};

// Reads `line`, which starts inside the block comment of level `openBlock`
// (or noBlock), and tells whether its byte at `position` stands in a comment.
LuaLine readLuaLine(std::string_view line, int openBlock, std::size_t position = std::string_view::npos);

// Whether `word`, a part of `line`, which starts inside the block comment
// of level `openBlock` (or noBlock), stands in a comment.
inline bool isInLuaComment(std::string_view line, std::string_view word, int openBlock) {
  return !word.empty() && readLuaLine(line, openBlock, static_cast<std::size_t>(word.data() - line.data())).inComment;
}

// The block comments of a Lua file, followed line by line in order: only the
// lines that hold "--[" or the closing brackets of an open block are read.
class LuaBlocks {
 public:
  explicit LuaBlocks(std::string_view text) : text_(text) {}

  // The level of the block comment open where the line at `lineStart`
  // starts, or noBlock. Lines are asked about in the order of the text.
  int openAt(std::size_t lineStart);

 private:
  std::string_view text_;
  std::size_t read_ = 0;  // the start of the first line not read
  int open_ = noBlock;    // the block open at `read_`
};

}  // namespace kbrotate
