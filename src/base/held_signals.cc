#include "base/held_signals.h"

namespace kbrotate {

HeldSignals::HeldSignals(System& system) : system_(system) {
  // The faults a program raises on itself (SIGSEGV, SIGBUS, ...) can stay in
  // the mask: the kernel delivers them whatever it says, and abort(3)
  // unblocks SIGABRT itself.
  sigset_t held;
  sigfillset(&held);
  system_.sigprocmask(SIG_BLOCK, &held, &previousMask_);
}

HeldSignals::~HeldSignals() { system_.sigprocmask(SIG_SETMASK, &previousMask_, nullptr); }

}  // namespace kbrotate
