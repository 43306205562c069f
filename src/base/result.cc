#include "base/result.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kbrotate::detail {

void badResultAccess(const char* what) {
  const std::string line = std::string("kbrotate: internal fault: ") + what + "\n";
  // Nowhere else to say it when this fails; the abort below tells the rest.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

}  // namespace kbrotate::detail
