#include "base/held_signals.h"

#include <initializer_list>

namespace kbrotate {

HeldSignals::HeldSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousFileSizeAction_);

  sigset_t held;
  sigfillset(&held);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS, SIGXFSZ}) {
    sigdelset(&held, fault);
  }
  sigprocmask(SIG_BLOCK, &held, &previousMask_);
}

HeldSignals::~HeldSignals() {
  sigaction(SIGXFSZ, &previousFileSizeAction_, nullptr);
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace kbrotate
