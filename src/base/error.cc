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
  if (const Text* text = std::get_if<Text>(&kind_)) {
    return text->text;
  }
  const Call& call = std::get<Call>(kind_);
  std::string out;
  if (call.operation != nullptr) {
    out.append(call.operation);
    if (call.path != nullptr) {
      out.append(" ").append(*call.path);
    }
    out.append(": ");
  }
  return out.append(call.errnum == 0 ? "the system took no bytes" : std::strerror(call.errnum));
}

const Error* Error::cause() const {
  const Text* text = std::get_if<Text>(&kind_);
  return text == nullptr ? nullptr : text->cause.get();
}

int Error::errnum() const {
  const Call* call = std::get_if<Call>(&kind_);
  return call == nullptr ? 0 : call->errnum;
}

}  // namespace kbrotate
