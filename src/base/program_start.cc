#include "base/program_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kbrotate {

void startProgram() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  static_cast<void>(::sigaction(SIGXFSZ, &ignore, nullptr));
  // An ignored SIGCHLD, which a parent can hand on through exec, would have
  // the kernel reap kbrotate-notify's children before it could wait for them.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  static_cast<void>(::sigaction(SIGCHLD, &byDefault, nullptr));
  // In this order each open takes the lowest free number, which is `fd`.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) < 0) {
      return;
    }
  }
}

}  // namespace kbrotate
