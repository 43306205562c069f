#include "base/error.h"

#include <cstring>

namespace kbrotate {

Error Error::wrap(std::string_view prefix, Error cause) {
  std::string text = std::string(prefix).append(": ").append(cause.text());
  return {std::move(text), std::move(cause)};
}

Error Error::file(const char* operation, std::string_view path, Error cause) {
  return wrap(std::string(operation).append(" ").append(path), std::move(cause));
}

Error Error::withNote(Error cause, std::string_view note) {
  std::string text = cause.text().append(" (").append(note).append(")");
  return {std::move(text), std::move(cause)};
}

std::string Error::text() const {
  if (!call_) {
    return text_;
  }
  std::string out;
  if (operation_ != nullptr) {
    out.append(operation_);
    if (path_ != nullptr) {
      out.append(" ").append(*path_);
    }
    out.append(": ");
  }
  return out.append(errnum_ == 0 ? "the system took no bytes" : std::strerror(errnum_));
}

}  // namespace kbrotate
