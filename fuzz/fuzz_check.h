// What the fuzzers share: ending a run on a property that does not hold.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace kbrotate::fuzz {

// Ends the run with the line of the property that does not hold.
inline void checkAt(bool holds, int line) {
  if (!holds) {
    static_cast<void>(std::fprintf(stderr, "property on line %d does not hold\n", line));
    std::abort();
  }
}

}  // namespace kbrotate::fuzz

#define check(holds) ::kbrotate::fuzz::checkAt(holds, __LINE__)
