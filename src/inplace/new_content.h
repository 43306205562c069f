// The new content of a file, made once from the previous one and taken by
// the write in place.
#pragma once

#include <cstddef>

#include "base/buffer.h"

namespace kbrotate {

// The new content of a file, told by where it differs from the previous one:
// the bytes before `first` are the previous content's own. When nothing
// differs, `first` is the previous length and `tail` is empty.
struct NewContent {
  std::size_t first = 0;       // the first byte that differs, the same in both contents
  Buffer tail;                 // the new content from `first` to its end
  std::size_t sharedTail = 0;  // how many bytes both share at their ends, after the last that differs

  // The length of the new content.
  [[nodiscard]] std::size_t size() const { return first + tail.size(); }

  // Whether it differs from the previous content, of `previousSize` bytes.
  [[nodiscard]] bool differsFrom(std::size_t previousSize) const { return first != previousSize || tail.size() != 0; }
};

}  // namespace kbrotate
