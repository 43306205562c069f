#include "sway/sway_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace kbrotate::sway {
namespace {

// Every message starts with the magic, then its length and its type, both
// 32-bit in the machine's byte order.
constexpr std::string_view magic = "i3-ipc";
constexpr std::size_t headerSize = magic.size() + 2 * sizeof(std::uint32_t);
constexpr std::uint32_t runCommand = 0;

}  // namespace

Result<SwaySocket> SwaySocket::connect(std::string path) {
  auto shared = std::make_shared<const std::string>(std::move(path));
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (shared->size() >= sizeof(address.sun_path)) {
    return Error::fromErrno("connect", shared, ENAMETOOLONG);
  }
  std::memcpy(address.sun_path, shared->c_str(), shared->size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return Error::fromErrno("socket", shared, errno);
  }
  SwaySocket socket(fd, std::move(shared));
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API takes the generic address type.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return Error::fromErrno("connect", socket.path_, errno);
  }
  return socket;
}

Status SwaySocket::readExactly(char* into, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd_.get(), into + done, size - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      return Error::file("read", *path_, Error("sway closed the connection before it answered"));
    } else if (errno != EINTR) {
      return Error::fromErrno("read", path_, errno);
    }
  }
  return {};
}

Result<std::string> SwaySocket::run(std::string_view command) const {
  const auto length = static_cast<std::uint32_t>(command.size());
  std::string message(magic);
  message.append(reinterpret_cast<const char*>(&length),
                 sizeof(length));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  message.append(reinterpret_cast<const char*>(&runCommand),
                 sizeof(runCommand));  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  message.append(command);
  std::size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL: a sway that went away is a failure, not a SIGPIPE.
    const ssize_t wrote = ::send(fd_.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR) {
      return Error::fromErrno("write", path_, errno);
    }
  }
  std::array<char, headerSize> header = {};
  TRY(readExactly(header.data(), header.size()));
  if (std::string_view(header.data(), magic.size()) != magic) {
    return Error::file("read", *path_, Error("the answer is not one of sway's"));
  }
  std::uint32_t answerLength = 0;
  std::memcpy(&answerLength, header.data() + magic.size(), sizeof(answerLength));
  std::string answer(answerLength, '\0');
  TRY(readExactly(answer.data(), answer.size()));
  return answer;
}

}  // namespace kbrotate::sway
