#include "base/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>

#include <linux/fiemap.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <span>
#include <utility>

namespace kbrotate {
namespace {

// Calls `writeSome(from, size, done)`, which writes part of `bytes` after the
// first `done`, until all of them went out; `written` counts them. A failure
// names `path` (when there is one) and allocates nothing.
template <typename WriteSome>
Status writeLoop(std::string_view bytes, std::size_t& written, const Error::Path& path, WriteSome writeSome) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t wrote = writeSome(bytes.data() + written, bytes.size() - written, written);
    if (wrote > 0) {
      written += static_cast<std::size_t>(wrote);
    } else if (wrote == 0) {
      return Error::tookNoBytes("write", path);
    } else if (errno != EINTR) {
      return Error::fromErrno("write", path, errno);
    }
  }
  return {};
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

// The child of File::syncFileSystem, with `fd` the file's descriptor. It
// keeps nothing of its parent's: a caller that reads the parent's output to
// its end must not wait for the commit, and the parent's description of the
// file (which holds the lock, or may write) must go with the parent's run.
// It commits through a description of its own, opened for reading only
// through the kernel's link to `fd` (an open raises no change event on the
// file); where none can be had, it commits nothing.
void commitAndExit(System& system, int fd) {
  const auto number = static_cast<unsigned>(fd);
  if (number > 0) {
    static_cast<void>(system.closeRange(0, number - 1));
  }
  static_cast<void>(system.closeRange(number + 1, ~0U));
  static constexpr std::string_view links = "/proc/self/fd/";
  // The digits are followed by zeros, which end the name.
  std::array<char, links.size() + 12> link{};
  std::copy(links.begin(), links.end(), link.begin());
  std::to_chars(link.data() + links.size(), link.data() + link.size() - 1, fd);
  const Descriptor own(
      retryInterrupted([&] { return system.open(link.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0); }),
      system);
  static_cast<void>(system.close(fd));
  if (own.valid()) {
    static_cast<void>(system.syncfs(own.get()));
  }
  system.exitChild(0);
}

}  // namespace

Status writeAll(int fd, std::string_view bytes, System& system) {
  std::size_t written = 0;
  return writeLoop(bytes, written, nullptr,
                   [&](const char* from, std::size_t size, std::size_t) { return system.write(fd, from, size); });
}

Result<File> File::open(std::string path, int flags, System& system, mode_t mode) {
  return open(std::make_shared<const std::string>(std::move(path)), flags, system, mode);
}

Result<File> File::open(Error::Path path, int flags, System& system, mode_t mode) {
  const int fd = retryInterrupted([&] { return system.open(path->c_str(), flags | O_CLOEXEC, mode); });
  if (fd < 0) {
    return Error::fromErrno("open", std::move(path), errno);
  }
  return File(fd, std::move(path), system);
}

Result<File> File::reopen(int flags) const { return open(path_, flags, system(), 0); }

Result<struct stat> File::stat() const {
  struct stat fileStat = {};
  if (system().fstat(fd_.get(), &fileStat) != 0) {
    return Error::fromErrno("stat", path_, errno);
  }
  return fileStat;
}

Result<struct statfs> File::fileSystem() const {
  struct statfs fileSystemStat = {};
  if (retryInterrupted([&] { return system().fstatfs(fd_.get(), &fileSystemStat); }) != 0) {
    return Error::fromErrno("statfs", path_, errno);
  }
  return fileSystemStat;
}

Status File::makeBlocking() const {
  const int flags = system().fcntl(fd_.get(), F_GETFL, 0);
  if (flags < 0 || system().fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return Error::fromErrno("fcntl", path_, errno);
  }
  return {};
}

Result<bool> File::waitForInput(std::chrono::milliseconds timeout) const { return waitFor(POLLIN, timeout); }

Result<bool> File::waitFor(short events, std::chrono::milliseconds timeout) const {
  const auto deadline = system().now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - system().now());
    pollfd request{fd_.get(), events, 0};
    const int ready = system().poll(&request, 1, static_cast<int>(std::max(left.count(), std::int64_t{0})));
    if (ready > 0) {
      return true;
    }
    if (ready == 0) {
      return false;
    }
    if (errno != EINTR) {
      return Error::fromErrno("poll", path_, errno);
    }
  }
}

Result<std::size_t> File::read(char* into, std::size_t size) const {
  const ssize_t got = retryInterrupted([&] { return system().read(fd_.get(), into, size); });
  if (got < 0) {
    return Error::fromErrno("read", path_, errno);
  }
  return static_cast<std::size_t>(got);
}

Status File::writeAt(std::string_view bytes, off_t offset, std::size_t& written) const {
  return writeLoop(bytes, written, path_, [&](const char* from, std::size_t size, std::size_t done) {
    return system().pwrite(fd_.get(), from, size, offset + static_cast<off_t>(done));
  });
}

Result<bool> File::append(std::string_view bytes, std::chrono::steady_clock::time_point deadline) const {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t wrote = system().write(fd_.get(), bytes.data() + written, bytes.size() - written);
    if (wrote > 0) {
      written += static_cast<std::size_t>(wrote);
    } else if (wrote == 0) {
      return Error::tookNoBytes("write", path_);
    } else if (errno == EAGAIN) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - system().now());
      TRY_ASSIGN(const bool ready, waitFor(POLLOUT, std::max(left, std::chrono::milliseconds(0))));
      if (!ready) {
        return false;
      }
    } else if (errno != EINTR) {
      return Error::fromErrno("write", path_, errno);
    }
  }
  return true;
}

Status File::syncData() const {
  if (retryInterrupted([&] { return system().fdatasync(fd_.get()); }) != 0) {
    return Error::fromErrno("write", path_, errno);
  }
  return {};
}

Status File::truncate(off_t length) const {
  if (retryInterrupted([&] { return system().ftruncate(fd_.get(), length); }) != 0) {
    return Error::fromErrno("write", path_, errno);
  }
  return {};
}

Result<bool> File::sharesBlocks(off_t offset, std::size_t length) const {
  // The extents come a few at a time; the first shared one answers. The
  // request and its answer live on the stack, in words for their alignment.
  constexpr std::size_t perCall = 16;
  constexpr std::size_t bytes = sizeof(fiemap) + perCall * sizeof(fiemap_extent);
  std::array<std::uint64_t, (bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t)> storage{};
  auto* map = reinterpret_cast<fiemap*>(storage.data());
  auto from = static_cast<std::uint64_t>(offset);
  const std::uint64_t end = from + length;
  while (from < end) {
    storage.fill(0);
    map->fm_start = from;
    map->fm_length = end - from;
    map->fm_extent_count = perCall;
    if (retryInterrupted([&] { return system().ioctl(fd_.get(), FS_IOC_FIEMAP, map); }) != 0) {
      if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EINVAL) {
        return false;  // a file system that cannot tell shares nothing it knows of
      }
      return Error::fromErrno("fiemap", path_, errno);
    }
    if (map->fm_mapped_extents == 0) {
      return false;  // a hole, or only delayed allocations: nothing shared yet
    }
    const std::span<const fiemap_extent> extents(map->fm_extents, map->fm_mapped_extents);
    for (const fiemap_extent& extent : extents) {
      if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) {
        return true;
      }
      if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) {
        return false;
      }
    }
    from = std::max<std::uint64_t>(from + 1, extents.back().fe_logical + extents.back().fe_length);
  }
  return false;
}

Result<File::BlocksHeld> File::blocksHeld(off_t from, off_t to, std::size_t block) const {
  const auto step = static_cast<off_t>(block);
  BlocksHeld held{0, 0};
  off_t at = from;
  while (at < to) {
    const off_t data = retryInterrupted([&] { return system().lseek(fd_.get(), at, SEEK_DATA); });
    if (data < 0) {
      if (errno == ENXIO) {
        break;  // no data from here to the end of the file
      }
      return Error::fromErrno("seek", path_, errno);
    }
    const off_t hole = retryInterrupted([&] { return system().lseek(fd_.get(), data, SEEK_HOLE); });
    if (hole < 0) {
      return Error::fromErrno("seek", path_, errno);
    }
    const off_t start = std::max(at, data / step * step);
    const off_t end = std::min(to, (hole + step - 1) / step * step);
    if (start > at) {
      ++held.gaps;
    }
    if (start < end) {
      held.dataBytes += static_cast<std::size_t>(end - start);
    }
    at = std::max(end, at + step);
  }
  if (at < to) {
    ++held.gaps;
  }
  return held;
}

Result<std::vector<std::string>> File::names() const {
  std::vector<std::string> names;
  // Entries come a few at a time, in words for their alignment.
  std::array<std::uint64_t, 512> entries{};
  for (;;) {
    const ssize_t got =
        retryInterrupted([&] { return system().getdents64(fd_.get(), entries.data(), sizeof entries); });
    if (got < 0) {
      return Error::fromErrno("read", path_, errno);
    }
    if (got == 0) {
      return names;
    }
    const auto* bytes = reinterpret_cast<const char*>(entries.data());
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(bytes + at);
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") {
        names.emplace_back(name);
      }
      at += entry->d_reclen;
    }
  }
}

Status File::control(unsigned long request, void* argument) const {
  if (retryInterrupted([&] { return system().ioctl(fd_.get(), request, argument); }) != 0) {
    return Error::fromErrno("ioctl", path_, errno);
  }
  return {};
}

Result<bool> File::syncFileSystem(std::chrono::milliseconds within) const {
  const auto deadline = system().now() + within;
  const pid_t child = system().fork();
  if (child < 0) {
    return Error::fromErrno("fork", errno);
  }
  if (child == 0) {
    commitAndExit(system(), fd_.get());
  }
  // A commit after a large delete took 1.5 ms, one that wrote out 150 MiB
  // 79 ms: the first looks come soon, then back off.
  std::chrono::microseconds pause(200);
  constexpr std::chrono::microseconds longestPause(20000);
  for (;;) {
    int status = 0;
    const pid_t ended = system().waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno == ECHILD)) {
      return true;  // ECHILD: SIGCHLD is ignored, and the kernel reaped the child
    }
    if (ended < 0 && errno != EINTR) {
      return Error::fromErrno("waitpid", errno);
    }
    const auto now = system().now();
    if (now >= deadline) {
      return false;
    }
    system().sleepFor(std::min<std::chrono::nanoseconds>(pause, deadline - now));
    pause = std::min(pause * 2, longestPause);
  }
}

Result<bool> File::tryLock() const {
  if (retryInterrupted([&] { return system().flock(fd_.get(), LOCK_EX | LOCK_NB); }) == 0) {
    return true;
  }
  if (errno != EWOULDBLOCK) {
    return Error::fromErrno("lock", path_, errno);
  }
  return false;
}

}  // namespace kbrotate
