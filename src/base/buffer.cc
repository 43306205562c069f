#include "base/buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kbrotate {
namespace {

// Asks for huge pages for the 2 MiB stretches inside a large block: filling
// 64 MiB of ordinary pages costs 16,384 page faults, which took the 64 MiB
// switch from 29 ms to 120 ms. Only a hint, whose failure changes nothing:
// the block is used either way, so the call goes to the kernel directly
// rather than through the system seam.
void adviseHugePages(const char* block, std::size_t size) {
  constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + hugePage - 1) & ~(hugePage - 1);
  const std::uintptr_t end = (start + size) & ~(hugePage - 1);
  if (first < end) {
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

}  // namespace

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer::~Buffer() {
  std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): realloc'd memory
}

Status Buffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) {
    return {};
  }
  void* grown = std::realloc(data_, capacity);  // NOLINT(cppcoreguidelines-no-malloc)
  if (grown == nullptr) {
    return Error::outOfMemory();
  }
  data_ = static_cast<char*>(grown);
  capacity_ = capacity;
  adviseHugePages(data_, capacity_);
  return {};
}

Status Buffer::append(std::string_view bytes) {
  if (bytes.size() > capacity_ - size_) {
    TRY(reserve(std::max(size_ + bytes.size(), capacity_ * 2)));
  }
  if (!bytes.empty()) {
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
  }
  size_ += bytes.size();
  return {};
}

}  // namespace kbrotate
