// A growable block of bytes on the heap, whose running out of memory is a
// failure the caller sees.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace kbrotate {

// Owns a block of bytes: the first size() are the content, the rest up to
// capacity() is room. The bytes keep their address when the Buffer is moved,
// so views into them stay valid for as long as it lives.
class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) = delete;
  ~Buffer();

  // Makes room for at least `capacity` bytes, keeping the content. Fails with
  // Error::outOfMemory() when memory runs out; the buffer is then as it was.
  Status reserve(std::size_t capacity);

  // Appends `bytes`, growing the room when needed. Fails as reserve() does;
  // the buffer is then as it was.
  Status append(std::string_view bytes);

  [[nodiscard]] char* data() { return data_; }
  [[nodiscard]] const char* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  // Only up to capacity().
  void resize(std::size_t size) { size_ = size; }

  [[nodiscard]] std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace kbrotate
