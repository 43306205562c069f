// Failures as values: every operation that can fail hands back its result or
// an Error, and only the entry point reports it.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "base/error.h"

namespace kbrotate {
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
