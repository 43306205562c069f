#include "base/file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace kbrotate {
namespace {

// Calls `writeSome(from, size, done)`, which writes part of `bytes` after the
// first `done`, until all of them went out.
template <typename WriteSome>
Status writeLoop(std::string_view bytes, std::string_view name, std::size_t* written, WriteSome writeSome) {
  std::size_t done = 0;
  Status status;
  while (done < bytes.size()) {
    const ssize_t wrote = writeSome(bytes.data() + done, bytes.size() - done, done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote == 0) {
      status = Error::wrap(std::string("write ").append(name), Error("the system took no bytes"));
      break;
    } else if (errno != EINTR) {
      status = Error::fromErrno("write", name, errno);
      break;
    }
  }
  if (written != nullptr) {
    *written = done;
  }
  return status;
}

// Makes `call` again for as long as a signal interrupts it (it returns a
// negative value with errno EINTR), and returns what it returned last.
template <typename Call>
auto retryInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) {
    result = call();
  }
  return result;
}

}  // namespace

Status writeAll(int fd, std::string_view bytes, std::string_view name, System& system) {
  return writeLoop(bytes, name, nullptr,
                   [&](const char* from, std::size_t size, std::size_t) { return system.write(fd, from, size); });
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), system_(other.system_) {}

File::~File() {
  if (fd_ >= 0) {
    system_->close(fd_);
  }
}

Result<File> File::open(std::string path, int flags, System& system, mode_t mode) {
  const int fd = retryInterrupted([&] { return system.open(path.c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) {
    return Error::fromErrno("open", path, errno);
  }
  return File(fd, std::move(path), system);
}

Result<struct stat> File::stat() const {
  struct stat status = {};
  if (system_->fstat(fd_, &status) != 0) {
    return Error::fromErrno("stat", path_, errno);
  }
  return status;
}

Result<struct statfs> File::fileSystem() const {
  struct statfs status = {};
  if (retryInterrupted([&] { return system_->fstatfs(fd_, &status); }) != 0) {
    return Error::fromErrno("statfs", path_, errno);
  }
  return status;
}

Status File::makeBlocking() const {
  const int flags = system_->fcntl(fd_, F_GETFL, 0);
  if (flags < 0 || system_->fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return Error::fromErrno("fcntl", path_, errno);
  }
  return {};
}

Result<std::size_t> File::read(char* into, std::size_t size) const {
  const ssize_t got = retryInterrupted([&] { return system_->read(fd_, into, size); });
  if (got < 0) {
    return Error::fromErrno("read", path_, errno);
  }
  return static_cast<std::size_t>(got);
}

Status File::writeAt(std::string_view bytes, off_t offset, std::size_t* written) const {
  return writeLoop(bytes, path_, written, [&](const char* from, std::size_t size, std::size_t done) {
    return system_->pwrite(fd_, from, size, offset + static_cast<off_t>(done));
  });
}

Status File::append(std::string_view bytes) const { return writeAll(fd_, bytes, path_, *system_); }

Status File::syncData() const {
  if (retryInterrupted([&] { return system_->fdatasync(fd_); }) != 0) {
    return Error::fromErrno("write", path_, errno);
  }
  return {};
}

Status File::truncate(off_t length) const {
  if (retryInterrupted([&] { return system_->ftruncate(fd_, length); }) != 0) {
    return Error::fromErrno("write", path_, errno);
  }
  return {};
}

Result<bool> File::tryLock() const {
  if (retryInterrupted([&] { return system_->flock(fd_, LOCK_EX | LOCK_NB); }) == 0) {
    return true;
  }
  if (errno != EWOULDBLOCK) {
    return Error::fromErrno("lock", path_, errno);
  }
  return false;
}

}  // namespace kbrotate
