#include "cycling/layout_list.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "base/file.h"
#include "cycling/line_cursor.h"
#include "cycling/quote.h"
#include "cycling/text_file.h"
#include "cycling/white_space.h"

namespace kbrotate {
namespace {

// How long a run waits for a program to write to a pipe given as the layout
// list: as long as it waits for the lock on the configuration.
constexpr std::chrono::seconds writerWait(5);

// The layouts of `text`, read from `layoutFile`. None is a failure, and so
// is a layout that no word of a target line can hold: one with white space,
// and one with a "#", after which the rest of a target line is a comment.
Result<LayoutList> listIn(Buffer text, const std::string& layoutFile) {
  LayoutList layouts = LayoutList::fromText(std::move(text));
  if (layouts.empty()) {
    return Error("no layouts found in " + layoutFile);
  }
  for (const std::string_view layout : layouts.layouts()) {
    const bool hash = layout.find('#') != std::string_view::npos;
    if (hash || findSpace(layout) < layout.size()) {
      std::string failure =
          "line " + std::to_string(layouts.lineOf(layout)) + " of " + layoutFile + ": the layout " + quote(layout);
      failure += hash
                     ? " holds '#', which starts a comment on a target line; a comment of the list takes a line of its "
                       "own, starting with '#'"
                     : " holds white space, which no word of a target line can; write each layout on a line of its own";
      return Error(std::move(failure));
    }
  }
  return layouts;
}

}  // namespace

LayoutList LayoutList::fromText(Buffer text) {
  LayoutList list(std::move(text));
  LineCursor lines(list.text_.view());
  std::string_view line;
  while (lines.next(line)) {
    if (const std::string_view layout = trimSpace(line); !layout.empty() && layout.front() != '#') {
      list.entries_.push_back(layout);
    }
  }
  if (!list.entries_.empty()) {
    list.entries_.push_back(list.entries_.front());
  }
  return list;
}

std::string_view LayoutList::next(std::string_view layout) const {
  const auto current = std::find(entries_.begin(), entries_.end(), layout);
  // The closing entry repeats the first, so a match always has a successor.
  return current == entries_.end() ? layout : *(current + 1);
}

bool LayoutList::contains(std::string_view layout) const {
  return std::find(entries_.begin(), entries_.end(), layout) != entries_.end();
}

std::size_t LayoutList::lineOf(std::string_view layout) const {
  const std::string_view text = text_.view();
  const auto before = static_cast<std::ptrdiff_t>(layout.data() - text.data());
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + before, '\n')) + 1;
}

Result<LayoutList> readLayouts(const std::string& layoutFile, System& system) {
  // The file is closed on return, before anyone opens the configuration. It
  // is opened without blocking, so that a pipe that no program opens for
  // writing cannot hold a key binding up; a pipe, a terminal or another
  // device is then read blocking, once there is something to read, and
  // within one deadline.
  TRY_ASSIGN(const File file, File::open(layoutFile, O_RDONLY | O_NONBLOCK, system));
  TRY_ASSIGN(const struct stat fileStat, file.stat());
  if (!S_ISFIFO(fileStat.st_mode) && !S_ISCHR(fileStat.st_mode)) {
    TRY_ASSIGN(Buffer text, readTextFile(file, fileStat));
    return listIn(std::move(text), layoutFile);
  }
  TRY_ASSIGN(Buffer text, readStream(file, fileStat, writerWait));
  return listIn(std::move(text), layoutFile);
}

}  // namespace kbrotate
