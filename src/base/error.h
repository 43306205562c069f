// A failure as a value: what a failed operation hands back instead of its
// result (result.h), read only by the entry point.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace kbrotate {

// A failure, moved and never copied. Its text reads as one sentence from the
// outside in ("could not get user home directory: $HOME is not defined").
// It is one of two kinds. A failed call (operation, path or none, errno)
// holds no memory of its own and makes its text only when it is read, so
// that it can be kept while the file is part written and memory may be
// short. A text holds its whole text: one of the tool's own, or a wrapper's,
// which also holds the failure it wraps, its cause.
class Error {
 public:
  // The path of a failed call, shared with the File it was made on. An
  // `operation` below is kept as the pointer it is: a string literal.
  using Path = std::shared_ptr<const std::string>;

  // A failure of the tool's own, such as "$HOME is not defined".
  explicit Error(std::string text) : kind_(Text{std::move(text), nullptr}) {}
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error() = default;

  // Failed calls, which allocate nothing: "OPERATION PATH: reason", with the
  // system's text for `errnum`; "OPERATION: reason"; "OPERATION PATH: the
  // system took no bytes" for a write; and the system's text for ENOMEM.
  static Error fromErrno(const char* operation, Path path, int errnum) { return {operation, std::move(path), errnum}; }
  static Error fromErrno(const char* operation, int errnum) { return {operation, nullptr, errnum}; }
  static Error tookNoBytes(const char* operation, Path path) { return {operation, std::move(path), 0}; }
  static Error outOfMemory() { return {nullptr, nullptr, ENOMEM}; }

  // Wrappers of `cause`: "PREFIX: cause", "OPERATION PATH: cause" (the form
  // of every failure of an operation on a file) and "cause (NOTE)".
  static Error wrap(std::string_view prefix, Error cause);
  static Error file(const char* operation, std::string_view path, Error cause);
  static Error withNote(Error cause, std::string_view note);

  [[nodiscard]] std::string text() const;
  // The failure this one wraps, or null.
  [[nodiscard]] const Error* cause() const;
  // For a failed call, its errno (0 when the system took no bytes); for any
  // other failure, 0.
  [[nodiscard]] int errnum() const;

 private:
  struct Call {
    const char* operation;  // none only when memory ran out
    Path path;
    int errnum;
  };
  struct Text {
    std::string text;
    std::unique_ptr<Error> cause;
  };

  Error(const char* operation, Path path, int errnum) : kind_(Call{operation, std::move(path), errnum}) {}
  Error(std::string text, Error cause) : kind_(Text{std::move(text), std::make_unique<Error>(std::move(cause))}) {}

  std::variant<Call, Text> kind_;
};

}  // namespace kbrotate
