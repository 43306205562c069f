#include "inplace/write_plan.h"

namespace kbrotate {

WritePlan planWrite(std::size_t previousSize, const Difference& difference) {
  const std::size_t newSize = difference.newSize;
  WritePlan plan{difference.first, newSize, newSize, previousSize};
  if (newSize == previousSize) {
    plan.end = newSize - difference.sharedTail;
  } else if (newSize < previousSize) {
    plan.end = previousSize;
  }
  return plan;
}

}  // namespace kbrotate
