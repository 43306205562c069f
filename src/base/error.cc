#include "base/error.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kbrotate {

Error Error::fromErrno(std::string_view operation, std::string_view path, int errnum) {
  std::string text;
  text.reserve(operation.size() + path.size() + 40);
  text.append(operation).append(" ").append(path).append(": ").append(std::strerror(errnum));
  return Error(std::move(text));
}

Error Error::wrap(std::string_view prefix, Error cause) {
  Error wrapper(std::string(prefix).append(cause.text()));
  wrapper.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapper;
}

namespace detail {

void badResultAccess(const char* what) {
  const std::string line = std::string("kbrotate: internal fault: ") + what + "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nowhere else to say it; the abort below tells the rest.
  }
  std::abort();
}

}  // namespace detail
}  // namespace kbrotate
