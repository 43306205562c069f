// Failures as values: every operation that can fail hands back its result or
// an Error, and only the entry point reports it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kbrotate {

// A failure. Its text reads as one sentence from the outside in
// ("could not get user home directory: $HOME is not defined"); a failure that
// wraps another also holds that cause.
class Error {
 public:
  // A failure of the tool's own, such as "$HOME is not defined".
  explicit Error(std::string text) : text_(std::move(text)) {}

  // A failed operation on the file at `path`: "OPERATION PATH: cause", the
  // form of every failure of an operation on a file. It keeps `cause` as the
  // failure it wraps.
  static Error file(std::string_view operation, std::string_view path, Error cause);

  // A failed system call on the file at `path`: file() with the system's text
  // for `errnum` as the cause.
  static Error fromErrno(std::string_view operation, std::string_view path, int errnum);

  // A failed system call that names no file: "OPERATION: reason".
  static Error fromErrno(std::string_view operation, int errnum);

  // Memory ran out: the system's text for ENOMEM.
  static Error outOfMemory();

  // A failure that gives `cause` a context: "PREFIX: cause". It keeps `cause`
  // as the failure it wraps.
  static Error wrap(std::string_view prefix, Error cause);

  // A failure that adds what it left behind to `cause`: "cause (NOTE)". It
  // keeps `cause` as the failure it wraps.
  static Error withNote(Error cause, std::string_view note);

  [[nodiscard]] const std::string& text() const { return text_; }

  // The failure this one wraps, or null.
  [[nodiscard]] const Error* cause() const { return cause_.get(); }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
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
  Result(Error error) : error_(std::make_unique<Error>(std::move(error))) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return error_ == nullptr; }

  [[nodiscard]] const Error& error() const& {
    if (error_ == nullptr) {
      detail::badResultAccess("error of a successful Status");
    }
    return *error_;
  }
  [[nodiscard]] Error takeError() && {
    if (error_ == nullptr) {
      detail::badResultAccess("error of a successful Status");
    }
    return std::move(*error_);
  }

 private:
  // A pointer keeps the success of the common case one word wide.
  std::unique_ptr<Error> error_;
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
