#include "cycling/buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace kbrotate {

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Buffer::~Buffer() { std::free(data_); }

Buffer Buffer::copyOf(std::string_view bytes) {
  Buffer buffer;
  if (!bytes.empty() && buffer.reserve(bytes.size())) {
    std::memcpy(buffer.data_, bytes.data(), bytes.size());
    buffer.size_ = bytes.size();
  }
  return buffer;
}

bool Buffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) {
    return true;
  }
  // realloc moves large blocks by remapping pages rather than copying them.
  void* grown = std::realloc(data_, capacity);
  if (grown == nullptr) {
    return false;
  }
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

}  // namespace kbrotate
