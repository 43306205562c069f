#include "base/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace kbrotate {
namespace {

class RealSystem final : public System {
 public:
  constexpr RealSystem() = default;

  int open(const char* path, int flags, mode_t mode) override { return ::open(path, flags, mode); }
  int close(int fd) override { return ::close(fd); }
  int fstat(int fd, struct stat* status) override { return ::fstat(fd, status); }
  int fcntl(int fd, int command, int argument) override { return ::fcntl(fd, command, argument); }
  ssize_t read(int fd, void* into, std::size_t size) override { return ::read(fd, into, size); }
  ssize_t write(int fd, const void* from, std::size_t size) override { return ::write(fd, from, size); }
  ssize_t pwrite(int fd, const void* from, std::size_t size, off_t offset) override {
    return ::pwrite(fd, from, size, offset);
  }
  int flock(int fd, int operation) override { return ::flock(fd, operation); }
  int poll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) override {
    return ::poll(fds, count, timeoutMilliseconds);
  }
  int fdatasync(int fd) override { return ::fdatasync(fd); }
  int ftruncate(int fd, off_t length) override { return ::ftruncate(fd, length); }
  off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int fstatfs(int fd, struct statfs* status) override { return ::fstatfs(fd, status); }
  int ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
  int getrlimit(int resource, struct rlimit* limit) override {
    return ::getrlimit(static_cast<__rlimit_resource_t>(resource), limit);
  }
  ssize_t getdents64(int fd, void* into, std::size_t size) override { return ::getdents64(fd, into, size); }
  int syncfs(int fd) override { return ::syncfs(fd); }

  const char* getenv(const char* name) override { return std::getenv(name); }
  char* getcwd(char* into, std::size_t size) override { return ::getcwd(into, size); }
  int sigprocmask(int how, const sigset_t* set, sigset_t* previous) override {
    return ::sigprocmask(how, set, previous);
  }
  pid_t fork() override { return ::fork(); }
  int closeRange(unsigned first, unsigned last) override { return ::close_range(first, last, 0); }
  pid_t waitpid(pid_t child, int* status, int options) override { return ::waitpid(child, status, options); }
  [[noreturn]] void exitChild(int status) override { ::_exit(status); }

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::nanoseconds duration) override {
    const timespec request{static_cast<time_t>(duration.count() / 1000000000),
                           static_cast<long>(duration.count() % 1000000000)};
    ::nanosleep(&request, nullptr);
  }
};

constinit RealSystem realSystem;

}  // namespace

System& System::real() { return realSystem; }

}  // namespace kbrotate
