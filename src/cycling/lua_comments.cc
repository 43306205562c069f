#include "cycling/lua_comments.h"

#include <algorithm>

namespace kbrotate {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The level of the long bracket ("[[", "[=[", ...) that `text` starts with,
// with its length; or noBlock.
int bracketLevel(std::string_view text, std::size_t& length) {
  if (!text.starts_with('[')) {
    return noBlock;
  }
  const std::size_t equals = std::min(text.find_first_not_of('=', 1), text.size());
  if (equals == text.size() || text[equals] != '[') {
    return noBlock;
  }
  length = equals + 1;
  return static_cast<int>(equals - 1);
}

// "]]", "]=]", ...
std::string closingOf(int level) {
  std::string closing(static_cast<std::size_t>(level) + 2, '=');
  closing.front() = ']';
  closing.back() = ']';
  return closing;
}

// Where the string opened by the quote at `start` ends: after its closing
// quote, or at the end of the line.
std::size_t stringEnd(std::string_view line, std::size_t start) {
  for (std::size_t i = start + 1; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == line[start]) {
      return i + 1;
    }
  }
  return line.size();
}

}  // namespace

LuaLine readLuaLine(std::string_view line, int openBlock, std::size_t position) {
  LuaLine read;
  read.openBlock = openBlock;
  if (openBlock != noBlock) {
    read.commentStart = 0;
  }
  const auto comment = [&](std::size_t from, std::size_t to) {
    read.inComment = read.inComment || (position >= from && position < to);
  };
  for (std::size_t i = 0; i < line.size();) {
    if (read.openBlock != noBlock) {
      const std::size_t close = line.find(closingOf(read.openBlock), i);
      const std::size_t end = close == npos ? line.size() : close + static_cast<std::size_t>(read.openBlock) + 2;
      comment(i, end);
      read.openBlock = close == npos ? read.openBlock : noBlock;
      i = end;
      continue;
    }
    std::size_t next = i;
    while (next < line.size() && line[next] != '"' && line[next] != '\'' && line[next] != '-') {
      ++next;
    }
    if (next == line.size()) {
      break;
    }
    if (line[next] != '-') {
      i = stringEnd(line, next);
    } else if (line.substr(next, 2) != "--") {
      i = next + 1;
    } else {
      read.commentStart = std::min(read.commentStart, next);
      std::size_t length = 0;
      read.openBlock = bracketLevel(line.substr(next + 2), length);
      i = read.openBlock == noBlock ? line.size() : next + 2 + length;
      comment(next, i);
    }
  }
  return read;
}

int LuaBlocks::openAt(std::size_t lineStart) {
  while (read_ < lineStart) {
    std::size_t hit = npos;
    if (open_ != noBlock) {
      hit = text_.find(closingOf(open_), read_);
    } else {
      // A block opens with "--[": look for its "[", rarer than a "-".
      hit = text_.find('[', read_);
      while (hit != npos && hit < lineStart && (hit < read_ + 2 || text_.compare(hit - 2, 2, "--") != 0)) {
        hit = text_.find('[', hit + 1);
      }
    }
    if (hit == npos || hit >= lineStart) {
      read_ = lineStart;
      break;
    }
    // Lines with neither leave the state as it is: read the one with it.
    const std::size_t before = hit == 0 ? npos : text_.rfind('\n', hit - 1);
    const std::size_t begin = before == npos ? 0 : before + 1;
    const std::size_t end = std::min(text_.find('\n', hit), text_.size());
    open_ = readLuaLine(text_.substr(begin, end - begin), open_).openBlock;
    read_ = end + 1;
  }
  return open_;
}

}  // namespace kbrotate
