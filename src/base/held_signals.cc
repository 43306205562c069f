#include "base/held_signals.h"

namespace kbrotate {

HeldSignals::HeldSignals() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousFileSizeAction_);

  // The faults a program raises on itself (SIGSEGV, SIGBUS, ...) can stay in
  // the mask: the kernel delivers them whatever it says, and abort(3)
  // unblocks SIGABRT itself. SIGXFSZ must not be held, or it would wait and
  // end the process once let through.
  sigset_t held;
  sigfillset(&held);
  sigdelset(&held, SIGXFSZ);
  sigprocmask(SIG_BLOCK, &held, &previousMask_);
}

HeldSignals::~HeldSignals() {
  sigaction(SIGXFSZ, &previousFileSizeAction_, nullptr);
  sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace kbrotate
