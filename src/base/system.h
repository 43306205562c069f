// The few calls through which the tool touches files, time and its own
// process.
//
// The real implementation passes each straight to the kernel or the C
// library. Tests and fuzzers put another underneath to make any call fail,
// return short or be interrupted, which the kernel will not do on demand.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstddef>

namespace kbrotate {

// Every call has the contract of the POSIX function of the same name: it
// returns what that function returns and sets errno as it does.
class System {
 public:
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // The kernel and the C library.
  static System& real();

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int fcntl(int fd, int command, int argument) = 0;
  virtual ssize_t read(int fd, void* into, std::size_t size) = 0;
  virtual ssize_t write(int fd, const void* from, std::size_t size) = 0;
  virtual ssize_t pwrite(int fd, const void* from, std::size_t size, off_t offset) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int poll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) = 0;
  virtual int fdatasync(int fd) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  virtual off_t lseek(int fd, off_t offset, int whence) = 0;
  virtual int fstatfs(int fd, struct statfs* status) = 0;
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int getrlimit(int resource, struct rlimit* limit) = 0;
  // getdents64(2): the entries of a directory, as struct dirent64.
  virtual ssize_t getdents64(int fd, void* into, std::size_t size) = 0;

  // syncfs(2): the file system that holds `fd` writes out what it holds and
  // commits.
  virtual int syncfs(int fd) = 0;

  // The process: its environment, working directory and signal mask, a
  // child of its own and the end of that child (_exit(2): nothing is
  // flushed, nothing runs at exit).
  virtual const char* getenv(const char* name) = 0;
  virtual char* getcwd(char* into, std::size_t size) = 0;
  virtual int sigprocmask(int how, const sigset_t* set, sigset_t* previous) = 0;
  virtual pid_t fork() = 0;
  // close_range(2) with no flags: every descriptor from `first` to `last`.
  virtual int closeRange(unsigned first, unsigned last) = 0;
  virtual pid_t waitpid(pid_t child, int* status, int options) = 0;
  [[noreturn]] virtual void exitChild(int status) = 0;

  // A monotonic clock, and a pause of about `duration` on it.
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleepFor(std::chrono::nanoseconds duration) = 0;

 protected:
  // Systems are never destroyed through this interface; the real one lives
  // as long as the process and costs nothing to set up or tear down.
  constexpr System() = default;
  ~System() = default;
};

}  // namespace kbrotate
