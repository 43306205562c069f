// A failure as a value: what a failed operation hands back instead of its
// result (result.h), read only by the entry point.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kbrotate {

// A failure. Its text reads as one sentence from the outside in
// ("could not get user home directory: $HOME is not defined") and is made
// only when it is asked for. An Error is one of:
//   - a text of the tool's own;
//   - a failed call: the operation, the path it was made on (or none) and
//     errno, held without memory of its own, so that a failure can be kept
//     while the file is part written and memory may be short;
//   - a wrapper of another Error, its cause: a prefix ("PREFIX: cause"), an
//     operation on a path ("OPERATION PATH: cause"), or a note ("cause
//     (NOTE)").
class Error {
 public:
  // The path of a failed call, shared with the File it was made on, so that
  // the failure holds it without copying it. An `operation` below is kept as
  // the pointer it is: a string literal, which lives as long as the process.
  using Path = std::shared_ptr<const std::string>;

  // A failure of the tool's own, such as "$HOME is not defined".
  explicit Error(std::string text) : text_(std::move(text)) {}

  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&& other) noexcept = default;
  Error& operator=(Error&& other) noexcept = default;
  ~Error() = default;

  // A failed operation on the file at `path`: "OPERATION PATH: cause", the
  // form of every failure of an operation on a file. It keeps `cause` as the
  // failure it wraps.
  static Error file(const char* operation, std::string_view path, Error cause);

  // A failed system call on the file at `path`: "OPERATION PATH: reason",
  // with the system's text for `errnum`. The form that takes a Path
  // allocates nothing.
  static Error fromErrno(const char* operation, std::string_view path, int errnum);
  static Error fromErrno(const char* operation, Path path, int errnum);

  // A failed system call that names no file: "OPERATION: reason".
  static Error fromErrno(const char* operation, int errnum);

  // A write on the file at `path` that the system took no bytes of:
  // "OPERATION PATH: the system took no bytes". Allocates nothing.
  static Error tookNoBytes(const char* operation, Path path);

  // Memory ran out: the system's text for ENOMEM. Allocates nothing.
  static Error outOfMemory();

  // A failure that gives `cause` a context: "PREFIX: cause". It keeps `cause`
  // as the failure it wraps.
  static Error wrap(std::string_view prefix, Error cause);

  // A failure that adds what it left behind to `cause`: "cause (NOTE)". It
  // keeps `cause` as the failure it wraps.
  static Error withNote(Error cause, std::string_view note);

  // The whole sentence.
  [[nodiscard]] std::string text() const;

  // The failure this one wraps, or null.
  [[nodiscard]] const Error* cause() const { return cause_.get(); }

  // For a failed call, its errno (0 when the system took no bytes); for any
  // other failure, 0.
  [[nodiscard]] int errnum() const { return kind_ == Kind::call ? errnum_ : 0; }

 private:
  enum class Kind { text, call, wrap, note };
  Error() = default;
  // Appends "OPERATION PATH" (or as much of it as there is) to `out`.
  void appendHead(std::string& out) const;

  Kind kind_ = Kind::text;
  const char* operation_ = nullptr;  // of a call, or of a wrapper that names one
  Path path_;                        // of a call or a wrapper that names one; null for none
  int errnum_ = 0;
  std::string text_;  // the text, the prefix of a wrapper, or the note
  std::unique_ptr<Error> cause_;
};

}  // namespace kbrotate
