#include "cycling/layout_list.h"

#include <fcntl.h>

#include <utility>

#include "base/file.h"
#include "cycling/line_cursor.h"
#include "cycling/text_file.h"
#include "cycling/white_space.h"

namespace kbrotate {

LayoutList LayoutList::fromText(Buffer text) {
  LayoutList list(std::move(text));
  LineCursor lines(list.text_.view());
  std::string_view line;
  while (lines.next(line)) {
    if (const std::string_view layout = trimSpace(line); !layout.empty()) {
      list.entries_.push_back(layout);
    }
  }
  if (!list.entries_.empty()) {
    list.entries_.push_back(list.entries_.front());
  }
  return list;
}

Result<LayoutList> readLayouts(const std::string& layoutFile, System& system) {
  // The file is closed on return, before anyone opens the configuration.
  TRY_ASSIGN(const File file, File::open(layoutFile, O_RDONLY, system));
  TRY_ASSIGN(Buffer text, readTextFile(file));
  LayoutList layouts = LayoutList::fromText(std::move(text));
  if (layouts.empty()) {
    return Error("no layouts found in " + layoutFile);
  }
  return layouts;
}

}  // namespace kbrotate
