#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace kbrotate {

Error::Error(const Error& other)
    : kind_(other.kind_),
      operation_(other.operation_),
      path_(other.path_),
      errnum_(other.errnum_),
      text_(other.text_),
      cause_(other.cause_ ? std::make_unique<Error>(*other.cause_) : nullptr) {}

Error& Error::operator=(const Error& other) {
  if (this != &other) {
    *this = Error(other);
  }
  return *this;
}

Error Error::file(const char* operation, std::string_view path, Error cause) {
  Error wrapper;
  wrapper.kind_ = Kind::wrap;
  wrapper.operation_ = operation;
  wrapper.path_ = std::make_shared<const std::string>(path);
  wrapper.cause_ = std::make_unique<Error>(std::move(cause));
  return wrapper;
}

Error Error::fromErrno(const char* operation, std::string_view path, int errnum) {
  return fromErrno(operation, std::make_shared<const std::string>(path), errnum);
}

Error Error::fromErrno(const char* operation, Path path, int errnum) {
  Error call;
  call.kind_ = Kind::call;
  call.operation_ = operation;
  call.path_ = std::move(path);
  call.errnum_ = errnum;
  return call;
}

Error Error::fromErrno(const char* operation, int errnum) { return fromErrno(operation, Path(), errnum); }

Error Error::tookNoBytes(const char* operation, Path path) { return fromErrno(operation, std::move(path), 0); }

Error Error::outOfMemory() { return fromErrno(nullptr, Path(), ENOMEM); }

Error Error::wrap(std::string_view prefix, Error cause) {
  Error wrapper;
  wrapper.kind_ = Kind::wrap;
  wrapper.text_ = prefix;
  wrapper.cause_ = std::make_unique<Error>(std::move(cause));
  return wrapper;
}

Error Error::withNote(Error cause, std::string_view note) {
  Error noted;
  noted.kind_ = Kind::note;
  noted.text_ = note;
  noted.cause_ = std::make_unique<Error>(std::move(cause));
  return noted;
}

void Error::appendHead(std::string& out) const {
  if (operation_ == nullptr) {
    out.append(text_);
    return;
  }
  out.append(operation_);
  if (path_ != nullptr) {
    out.append(" ").append(*path_);
  }
}

std::string Error::text() const {
  std::string out;
  switch (kind_) {
    case Kind::text:
      return text_;
    case Kind::call:
      if (operation_ != nullptr) {
        appendHead(out);
        out.append(": ");
      }
      out.append(errnum_ == 0 ? "the system took no bytes" : std::strerror(errnum_));
      return out;
    case Kind::wrap:
      appendHead(out);
      return out.append(": ").append(cause_->text());
    case Kind::note:
      return cause_->text().append(" (").append(text_).append(")");
  }
  return out;
}

}  // namespace kbrotate
