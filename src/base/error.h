// Failures as values: every operation that can fail hands back its result or
// an Error, and only the entry point reports it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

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

namespace detail {
// Ends the process with a message: a Result was asked for what it does not
// hold, which is a fault in the caller.
[[noreturn]] void badResultAccess(const char* what);
}  // namespace detail

// A value of type T, or the Error that prevented it. Asking for the value of
// a failure, or for the error of a success, ends the process with a message.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return state_.index() == 0; }

  [[nodiscard]] T& value() & { return *check(std::get_if<0>(&state_), "value of a failed Result"); }
  [[nodiscard]] const T& value() const& { return *check(std::get_if<0>(&state_), "value of a failed Result"); }
  // The value itself, moved out: a temporary Result leaves nothing dangling.
  [[nodiscard]] T takeValue() && { return std::move(value()); }

  [[nodiscard]] const Error& error() const& { return *check(std::get_if<1>(&state_), "error of a successful Result"); }
  [[nodiscard]] Error takeError() && {
    return std::move(*check(std::get_if<1>(&state_), "error of a successful Result"));
  }

 private:
  template <typename P>
  static P* check(P* held, const char* what) {
    if (held == nullptr) {
      detail::badResultAccess(what);
    }
    return held;
  }

  std::variant<T, Error> state_;
};

// The outcome of an operation that yields nothing but can fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return !error_.has_value(); }

  [[nodiscard]] const Error& error() const& {
    if (!error_.has_value()) {
      detail::badResultAccess("error of a successful Status");
    }
    return *error_;
  }
  [[nodiscard]] Error takeError() && {
    if (!error_.has_value()) {
      detail::badResultAccess("error of a successful Status");
    }
    return std::move(*error_);
  }

 private:
  // Held in place: a failure of a call made while the file is part written
  // travels up without memory.
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace kbrotate

#define KBROTATE_CONCAT_INNER(a, b) a##b
#define KBROTATE_CONCAT(a, b) KBROTATE_CONCAT_INNER(a, b)

namespace kbrotate::detail {
// The error that TRY hands up: `error` itself, or what `wrap` makes of it.
inline Error passOn(Error error) { return error; }
template <typename Wrap>
Error passOn(Error error, Wrap wrap) {
  return wrap(std::move(error));
}
}  // namespace kbrotate::detail

// Evaluates `expression`, a Status or Result, and returns its error from the
// enclosing function when it failed. A second argument, a callable from Error
// to Error, wraps the error on its way up:
//   TRY(file.stat(), [&](Error e) { return Error::wrap("while saving", std::move(e)); });
#define TRY(expression, ...)                                                                       \
  do {                                                                                             \
    if (auto tried_ = (expression); !tried_.ok()) {                                                \
      return ::kbrotate::detail::passOn(std::move(tried_).takeError() __VA_OPT__(, ) __VA_ARGS__); \
    }                                                                                              \
  } while (false)

// Evaluates `expression`, a Result, and either returns its error from the
// enclosing function (wrapped as TRY wraps it) or moves its value into the
// new variable `declaration` ("File file").
// NOLINTBEGIN(bugprone-macro-parentheses): `result` and `declaration` name variables.
#define TRY_ASSIGN(declaration, expression, ...) \
  TRY_ASSIGN_IMPL(KBROTATE_CONCAT(tried_, __LINE__), declaration, expression __VA_OPT__(, ) __VA_ARGS__)
#define TRY_ASSIGN_IMPL(result, declaration, expression, ...)                                    \
  auto result = (expression);                                                                    \
  if (!result.ok()) {                                                                            \
    return ::kbrotate::detail::passOn(std::move(result).takeError() __VA_OPT__(, ) __VA_ARGS__); \
  }                                                                                              \
  declaration = std::move(result).takeValue()
// NOLINTEND(bugprone-macro-parentheses)
