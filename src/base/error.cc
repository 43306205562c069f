#include "base/error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kbrotate {

Error Error::file(std::string_view operation, std::string_view path, Error cause) {
  return wrap(std::string(operation).append(" ").append(path), std::move(cause));
}

Error Error::fromErrno(std::string_view operation, std::string_view path, int errnum) {
  return file(operation, path, Error(std::strerror(errnum)));
}

Error Error::fromErrno(std::string_view operation, int errnum) { return wrap(operation, Error(std::strerror(errnum))); }

Error Error::outOfMemory() { return Error(std::strerror(ENOMEM)); }

Error Error::wrap(std::string_view prefix, Error cause) {
  Error wrapper(std::string(prefix).append(": ").append(cause.text()));
  wrapper.cause_ = std::make_shared<const Error>(std::move(cause));
  return wrapper;
}

Error Error::withNote(Error cause, std::string_view note) {
  Error noted(std::string(cause.text()).append(" (").append(note).append(")"));
  noted.cause_ = std::make_shared<const Error>(std::move(cause));
  return noted;
}

namespace detail {

void badResultAccess(const char* what) {
  const std::string line = std::string("kbrotate: internal fault: ") + what + "\n";
  // Nowhere else to say it when this fails; the abort below tells the rest.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

}  // namespace detail
}  // namespace kbrotate
