#include "inplace/write_plan.h"

namespace kbrotate {

WritePlan planWrite(std::size_t previousSize, const NewContent& content) {
  const std::size_t newSize = content.size();
  WritePlan plan{content.first, newSize, newSize, previousSize};
  if (newSize == previousSize) {
    plan.end = newSize - content.sharedTail;
  } else if (newSize < previousSize) {
    plan.end = previousSize;
  }
  return plan;
}

}  // namespace kbrotate
