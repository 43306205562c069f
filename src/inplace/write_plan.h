// How a file is rewritten in place, decided from the two contents alone,
// before the file is touched.
#pragma once

#include <cstddef>

#include "inplace/new_content.h"

namespace kbrotate {

// One write from `first` to `end`, then for a shrinking switch a flush and a
// cut to `newSize`. While the file shrinks, the new content is followed by
// line feeds up to the previous length, so that every state is whole.
struct WritePlan {
  std::size_t first;         // the first byte that changes, the same in both contents
  std::size_t end;           // where the write ends
  std::size_t newSize;       // the length of the new content
  std::size_t previousSize;  // the length of the previous content

  [[nodiscard]] bool shrinks() const { return newSize < previousSize; }

  // The line feeds written after the new content while the file shrinks.
  [[nodiscard]] std::size_t padding() const { return shrinks() ? previousSize - newSize : 0; }

  // The end of the previous bytes that the write covers.
  [[nodiscard]] std::size_t overwrittenEnd() const { return end < previousSize ? end : previousSize; }
};

// The plan for writing `content`, which differs from the previous content of
// `previousSize` bytes:
//   - the same length: from the first byte that differs to the last;
//   - longer: from the first byte that differs to the new end;
//   - shorter: from the first byte that differs to the previous end.
WritePlan planWrite(std::size_t previousSize, const NewContent& content);

}  // namespace kbrotate
