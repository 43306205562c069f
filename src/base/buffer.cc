#include "base/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kbrotate {

Buffer::Buffer(Buffer&& other) noexcept
    : system_(other.system_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): realloc'd memory
    system_ = other.system_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Buffer::~Buffer() {
  std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): realloc'd memory
}

bool Buffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) {
    return true;
  }
  void* grown = system_->realloc(data_, capacity);
  if (grown == nullptr) {
    return false;
  }
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  return true;
}

bool Buffer::append(std::string_view bytes) {
  if (bytes.size() > capacity_ - size_ && !reserve(std::max(size_ + bytes.size(), capacity_ * 2))) {
    return false;
  }
  if (!bytes.empty()) {
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
  }
  size_ += bytes.size();
  return true;
}

}  // namespace kbrotate
