// Counts the blocks that the code under test takes with operator new, so that
// a test can tell that a stretch of it allocates nothing (allocationsByTheTool
// in fake_system.h). Not built under a sanitizer, whose run-time pairs its
// own allocation and release calls.
#include <cstdlib>
#include <new>

#include "fake_system.h"

namespace {

void* allocate(std::size_t size) {
  if (kbrotate::test::fakeDepth == 0) {
    ++kbrotate::test::allocationsByTheTool;
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) {  // NOLINT(cppcoreguidelines-no-malloc)
    return block;
  }
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }    // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* block) noexcept { std::free(block); }  // NOLINT(cppcoreguidelines-no-malloc)
void operator delete(void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}  // NOLINT(cppcoreguidelines-no-malloc)
void operator delete[](void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}  // NOLINT(cppcoreguidelines-no-malloc)
