// A connection to sway's command socket, through which a command is run and
// its answer read.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/descriptor.h"
#include "base/result.h"

namespace kbrotate::sway {

// Owns the connection to sway's socket (a Descriptor) and closes it when it
// goes. Failures
// read "OPERATION SOCKET: reason".
class SwaySocket {
 public:
  SwaySocket(const SwaySocket&) = delete;
  SwaySocket& operator=(const SwaySocket&) = delete;
  SwaySocket(SwaySocket&& other) noexcept = default;
  SwaySocket& operator=(SwaySocket&& other) = delete;
  ~SwaySocket() = default;

  // Connects to the socket at `path` (sway puts it in SWAYSOCK for the
  // commands it runs).
  static Result<SwaySocket> connect(std::string path);

  // Runs `command` as sway's command socket runs one (RUN_COMMAND), and
  // hands back sway's answer, a JSON list with one result a command.
  Result<std::string> run(std::string_view command) const;

 private:
  SwaySocket(int fd, Error::Path path) : fd_(fd, System::real()), path_(std::move(path)) {}
  [[nodiscard]] Status readExactly(char* into, std::size_t size) const;

  Descriptor fd_;
  Error::Path path_;
};

}  // namespace kbrotate::sway
