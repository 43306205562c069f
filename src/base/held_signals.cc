#include "base/held_signals.h"

#include <cerrno>
#include <utility>

namespace kbrotate {

Result<HeldSignals> HeldSignals::hold(System& system) {
  // The faults a program raises on itself (SIGSEGV, SIGBUS, ...) can stay in
  // the mask: the kernel delivers them whatever it says, and abort(3)
  // unblocks SIGABRT itself.
  sigset_t held;
  sigfillset(&held);
  sigset_t previousMask;
  if (system.sigprocmask(SIG_BLOCK, &held, &previousMask) != 0) {
    return Error::fromErrno("sigprocmask", errno);
  }
  return HeldSignals(system, previousMask);
}

HeldSignals::HeldSignals(HeldSignals&& other) noexcept
    : system_(std::exchange(other.system_, nullptr)), previousMask_(other.previousMask_) {}

HeldSignals::~HeldSignals() {
  if (system_ != nullptr) {
    system_->sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
  }
}

}  // namespace kbrotate
