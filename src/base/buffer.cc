#include "base/buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kbrotate {
namespace {

// Large buffers get memory of their own, aligned to and asking for huge
// pages: filling 64 MiB of ordinary pages costs more page faults than the
// copying itself.
constexpr std::size_t hugePage = std::size_t{2} << 20;
constexpr std::size_t mappedThreshold = 2 * hugePage;

// `size` bytes aligned to a huge page, or null.
char* mapHugePages(System& system, std::size_t size) {
  const std::size_t spare = size + hugePage;
  void* mapping = system.mapMemory(spare);
  if (mapping == MAP_FAILED) {
    return nullptr;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t aligned = (start + hugePage - 1) & ~(hugePage - 1);
  // Give back the unaligned head and the unused tail.
  if (aligned > start) {
    system.unmapMemory(mapping, aligned - start);
  }
  const std::uintptr_t end = aligned + size;
  if (start + spare > end) {
    system.unmapMemory(reinterpret_cast<void*>(end), start + spare - end);
  }
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // only a hint
  return reinterpret_cast<char*>(aligned);
}

std::size_t roundUpToHugePage(std::size_t size) { return (size + hugePage - 1) & ~(hugePage - 1); }

}  // namespace

Buffer::Buffer(Buffer&& other) noexcept
    : system_(other.system_),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    release();
    system_ = other.system_;
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

Buffer::~Buffer() { release(); }

void Buffer::release() {
  if (mapped_) {
    system_->unmapMemory(data_, capacity_);
  } else {
    std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): realloc'd memory
  }
}

bool Buffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) {
    return true;
  }
  if (capacity < mappedThreshold && !mapped_) {
    void* grown = system_->realloc(data_, capacity);
    if (grown == nullptr) {
      return false;
    }
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return true;
  }
  capacity = roundUpToHugePage(capacity);
  char* mapped = mapHugePages(*system_, capacity);
  if (mapped == nullptr) {
    return false;
  }
  if (size_ > 0) {
    std::memcpy(mapped, data_, size_);
  }
  release();
  data_ = mapped;
  capacity_ = capacity;
  mapped_ = true;
  return true;
}

}  // namespace kbrotate
