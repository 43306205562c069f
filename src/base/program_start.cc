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
  // In this order each open takes the lowest free number, which is `fd`.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) < 0) {
      return;
    }
  }
}

}  // namespace kbrotate
