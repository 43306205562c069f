#include "cycling/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>

namespace kbrotate {

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

Result<File> File::open(std::string path, int flags, mode_t mode) {
  int fd = 0;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return Error::fromErrno("open", path, errno);
  }
  return File(fd, std::move(path));
}

Result<struct stat> File::status() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    return Error::fromErrno("stat", path_, errno);
  }
  return st;
}

Result<std::size_t> File::read(char* into, std::size_t size) const {
  for (;;) {
    ssize_t got = ::read(fd_, into, size);
    if (got >= 0) {
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      return Error::fromErrno("read", path_, errno);
    }
  }
}

Status File::write(std::span<iovec> pieces, off_t offset) const {
  while (!pieces.empty()) {
    int count = static_cast<int>(std::min<std::size_t>(pieces.size(), IOV_MAX));
    ssize_t wrote = offset < 0 ? ::writev(fd_, pieces.data(), count) : ::pwritev(fd_, pieces.data(), count, offset);
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error::fromErrno("write", path_, errno);
    }
    if (offset >= 0) {
      offset += wrote;
    }
    // Drop what went out; a short write leaves the rest for the next call.
    auto left = static_cast<std::size_t>(wrote);
    while (!pieces.empty() && left >= pieces.front().iov_len) {
      left -= pieces.front().iov_len;
      pieces = pieces.subspan(1);
    }
    if (left > 0) {
      pieces.front().iov_base = static_cast<char*>(pieces.front().iov_base) + left;
      pieces.front().iov_len -= left;
    }
  }
  return {};
}

Status File::truncate(off_t length) const {
  int done = 0;
  do {
    done = ::ftruncate(fd_, length);
  } while (done != 0 && errno == EINTR);
  if (done != 0) {
    return Error::fromErrno("write", path_, errno);
  }
  return {};
}

Result<bool> File::lock(std::chrono::milliseconds timeout) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  // Runs that queue up behind a key press hold the lock for about a
  // millisecond each, so start polling fast and back off a little.
  std::chrono::microseconds pause(500);
  constexpr std::chrono::microseconds longestPause(20000);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      return true;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return Error::fromErrno("lock", path_, errno);
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      return false;
    }
    const auto sleep = std::min<std::chrono::nanoseconds>(pause, deadline - now);
    const timespec request{static_cast<time_t>(sleep.count() / 1000000000),
                           static_cast<long>(sleep.count() % 1000000000)};
    ::nanosleep(&request, nullptr);
    pause = std::min(pause * 2, longestPause);
  }
}

}  // namespace kbrotate
