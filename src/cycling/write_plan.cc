#include "cycling/write_plan.h"

namespace kbrotate {

WritePlan planWrite(std::size_t previousSize, const NewConfig& newConfig) {
  const std::size_t newSize = newConfig.size();
  WritePlan plan{newConfig.firstChange, newSize, newSize, previousSize};
  if (newSize == previousSize) {
    plan.end = newSize - newConfig.sharedTail;
  } else if (newSize < previousSize) {
    plan.end = previousSize;
  }
  return plan;
}

}  // namespace kbrotate
