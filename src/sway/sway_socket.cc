#include "sway/sway_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace kbrotate::sway {
namespace {

// Every message starts with the magic, then its length and its type, both
// 32-bit in the machine's byte order.
constexpr std::string_view magic = "i3-ipc";
constexpr std::size_t headerSize = magic.size() + 2 * sizeof(std::uint32_t);
constexpr std::uint32_t runCommand = 0;

// The time from now to `deadline`, at least none.
std::chrono::microseconds left(SwaySocket::Clock::time_point deadline) {
  return std::max(std::chrono::ceil<std::chrono::microseconds>(deadline - SwaySocket::Clock::now()),
                  std::chrono::microseconds(0));
}

}  // namespace

Result<SwaySocket> SwaySocket::connect(std::string path, std::chrono::seconds timeout) {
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
  SwaySocket socket(fd, std::move(shared), timeout);
  // A connect to a socket whose backlog is full waits, for as long as the
  // send timeout allows: the time left. (Made without blocking, it would
  // fail at once with EAGAIN instead of waiting.)
  const std::chrono::microseconds wait = std::max(left(socket.deadline_), std::chrono::microseconds(1));
  const timeval limit{static_cast<time_t>(wait.count() / 1000000), static_cast<suseconds_t>(wait.count() % 1000000)};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
    return Error::fromErrno("connect", socket.path_, errno);
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API takes the generic address type.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return socket;
  }
  if (errno == EAGAIN || errno == EINPROGRESS) {
    return Error::file("connect", *socket.path_, Error("nothing took the connection " + socket.within()));
  }
  return Error::fromErrno("connect", socket.path_, errno);
}

Status SwaySocket::waitFor(short events, const char* operation) const {
  for (;;) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left(deadline_)).count();
    pollfd request{fd_.get(), events, 0};
    const int ready =
        ::poll(&request, 1, static_cast<int>(std::min<std::int64_t>(milliseconds, std::numeric_limits<int>::max())));
    if (ready > 0) {
      return {};
    }
    if (ready == 0) {
      const char* what = events == POLLIN ? "sway did not answer " : "sway did not take the command ";
      return Error::file(operation, *path_, Error(what + within()));
    }
    if (errno != EINTR) {
      return Error::fromErrno("poll", path_, errno);
    }
  }
}

Status SwaySocket::sendAll(std::string_view message) const {
  std::size_t sent = 0;
  while (sent < message.size()) {
    TRY(waitFor(POLLOUT, "write"));
    // MSG_NOSIGNAL: a sway that went away is a failure, not a SIGPIPE.
    const ssize_t wrote = ::send(fd_.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EINTR && errno != EAGAIN) {
      return Error::fromErrno("write", path_, errno);
    }
  }
  return {};
}

Status SwaySocket::readExactly(char* into, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    TRY(waitFor(POLLIN, "read"));
    const ssize_t got = ::recv(fd_.get(), into + done, size - done, MSG_DONTWAIT);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      return Error::file("read", *path_, Error("sway closed the connection before it answered"));
    } else if (errno != EINTR && errno != EAGAIN) {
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
  TRY(sendAll(message));
  std::array<char, headerSize> header = {};
  TRY(readExactly(header.data(), header.size()));
  if (std::string_view(header.data(), magic.size()) != magic) {
    return Error::file("read", *path_, Error("the answer is not one of sway's"));
  }
  std::uint32_t answerLength = 0;
  std::memcpy(&answerLength, header.data() + magic.size(), sizeof(answerLength));
  if (answerLength > maxAnswerLength) {
    return Error::file("read", *path_,
                       Error("the answer announced " + std::to_string(answerLength) + " bytes; at most " +
                             std::to_string(maxAnswerLength) + " are taken"));
  }
  std::string answer(answerLength, '\0');
  TRY(readExactly(answer.data(), answer.size()));
  return answer;
}

}  // namespace kbrotate::sway
