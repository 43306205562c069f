// A connection to sway's command socket, through which a command is run and
// its answer read, all within one deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/descriptor.h"
#include "base/result.h"

namespace kbrotate::sway {

// The most bytes of an answer that sway may announce; one of more is taken
// for a socket that is not sway's (an answer to the largest command sent,
// one result a setting, is a few KiB).
inline constexpr std::uint32_t maxAnswerLength = 1U << 20U;

// Owns the connection to sway's socket (a Descriptor) and closes it when it
// goes. Everything done on it, the connect included, ends by the deadline
// it was made with: a call that would wait past it fails, saying so.
// Failures read "OPERATION SOCKET: reason".
class SwaySocket {
 public:
  using Clock = std::chrono::steady_clock;

  SwaySocket(const SwaySocket&) = delete;
  SwaySocket& operator=(const SwaySocket&) = delete;
  SwaySocket(SwaySocket&& other) noexcept = default;
  SwaySocket& operator=(SwaySocket&& other) = delete;
  ~SwaySocket() = default;

  // Connects to the socket at `path` (sway puts it in SWAYSOCK for the
  // commands it runs); the deadline is `timeout` from now.
  static Result<SwaySocket> connect(std::string path, std::chrono::seconds timeout);

  // Runs `command` as sway's command socket runs one (RUN_COMMAND), and
  // hands back sway's answer, a JSON list with one result a command. An
  // answer announced longer than maxAnswerLength is a failure.
  Result<std::string> run(std::string_view command) const;

 private:
  SwaySocket(int fd, Error::Path path, std::chrono::seconds timeout)
      : fd_(fd, System::real()), path_(std::move(path)), deadline_(Clock::now() + timeout), timeout_(timeout) {}
  // "within N s", the timeout as a failure says it.
  [[nodiscard]] std::string within() const { return "within " + std::to_string(timeout_.count()) + " s"; }
  // Waits until the socket is ready for `events` (poll(2)), by the deadline.
  [[nodiscard]] Status waitFor(short events, const char* operation) const;
  [[nodiscard]] Status sendAll(std::string_view message) const;
  [[nodiscard]] Status readExactly(char* into, std::size_t size) const;

  Descriptor fd_;
  Error::Path path_;
  Clock::time_point deadline_;
  std::chrono::seconds timeout_;
};

}  // namespace kbrotate::sway
