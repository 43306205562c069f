// The layout list and the rewrite of the configuration, over arbitrary bytes.
// The input is a layout list file and a configuration file, split at the
// first NUL byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cycling/config_rewrite.h"
#include "cycling/layouts.h"
#include "cycling/line_reader.h"
#include "cycling/white_space.h"

namespace {

void check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// The last word before the first "#", or "" when there is none.
std::string_view lastWordOf(std::string_view line) {
  std::string_view code = kbrotate::trimSpace(line.substr(0, line.find('#')));
  std::size_t start = code.size();
  while (start > 0 && kbrotate::spaceLengthAtEnd(code.substr(0, start)) == 0) {
    --start;
  }
  return code.substr(start);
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

  const LayoutList layouts = LayoutList::fromText(Buffer::copyOf(layoutText));
  if (layouts.empty()) {
    return 0;
  }
  const auto entries = layouts.entries();
  check(entries.size() >= 2 && entries.front() == entries.back());

  // The fast rewrite equals the plain one, line by line.
  std::string expected;
  LineCursor lines(config);
  std::string_view line;
  while (lines.next(line)) {
    if (!isTargetLine(line)) {
      expected.append(line).push_back('\n');
      continue;
    }
    const std::string toggled = toggleLine(line, layouts);
    check(toggled.find('\n') == std::string::npos);
    // A line whose layout is not in the list is only normalised, and
    // normalising it again changes nothing.
    if (std::find(entries.begin(), entries.end(), lastWordOf(line)) == entries.end()) {
      check(toggleLine(toggled, layouts) == toggled);
    }
    expected.append(toggled).push_back('\n');
  }
  const NewConfig newConfig = rewriteConfig(config, layouts);
  const std::string rewritten = newConfig.toString();
  check(rewritten == expected);
  check(rewritten.size() == newConfig.size());
  check(countLines(rewritten) == countLines(config));
  check(rewritten.empty() || rewritten.back() == '\n');
  return 0;
}
