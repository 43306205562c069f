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
// ("could not get user home directory: $HOME is not defined"); a failure that
// wraps another also holds that cause.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // The failure of a system call on a file: "OPERATION PATH: reason", the
  // reason being the system's text for `errnum`.
  static Error fromErrno(std::string_view operation, std::string_view path, int errnum);

  // A failure whose text is `prefix` followed by the text of `cause`, which
  // it keeps as the wrapped failure.
  static Error wrap(std::string_view prefix, Error cause);

  [[nodiscard]] const std::string& text() const { return text_; }

  // The failure this one wraps, or null.
  [[nodiscard]] const Error* cause() const { return cause_.get(); }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

// The outcome of an operation that yields nothing but can fail.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return !error_.has_value(); }
  [[nodiscard]] const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

// A value of type T, or the Error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return state_.index() == 0; }

  // Only when ok().
  [[nodiscard]] T& value() { return *std::get_if<0>(&state_); }
  [[nodiscard]] const T& value() const { return *std::get_if<0>(&state_); }

  // Only when !ok().
  [[nodiscard]] const Error& error() const { return *std::get_if<1>(&state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace kbrotate
