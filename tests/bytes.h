// Buffers, layout lists and new contents made from plain strings, for tests
// and fuzzers.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/buffer.h"
#include "cycling/layout_list.h"
#include "inplace/new_content.h"

namespace kbrotate::test {

// A buffer holding `bytes` with `room` bytes to spare.
inline Buffer bufferOf(std::string_view bytes, std::size_t room = 0) {
  Buffer buffer;
  if (!buffer.reserve(bytes.size() + room + 1).ok()) {
    std::abort();
  }
  if (!bytes.empty()) {
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
  }
  buffer.resize(bytes.size());
  return buffer;
}

// The layout list whose file holds `text`.
inline LayoutList layoutsOf(std::string_view text) { return LayoutList::fromText(bufferOf(text)); }

// The whole of `content`, made from `previous`.
inline std::string newContentOf(std::string_view previous, const NewContent& content) {
  return std::string(previous.substr(0, content.first)).append(content.tail.view());
}

}  // namespace kbrotate::test
