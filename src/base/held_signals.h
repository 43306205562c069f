// Keeping signals away from a stretch of work that must not stop halfway.
#pragma once

#include <csignal>

#include "base/result.h"
#include "base/system.h"

namespace kbrotate {

// While it lives, every signal that can be held back is blocked (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGTSTP, ...), so a kill takes effect
// only after it. Signals a program raises on itself by a fault (SIGSEGV,
// SIGBUS, ...) still arrive; SIGKILL and SIGSTOP cannot be held. When it
// goes, the previous mask comes back and a held signal is delivered.
class HeldSignals {
 public:
  // Blocks them. Fails with "sigprocmask: reason" when the mask cannot be
  // changed; nothing is held then.
  static Result<HeldSignals> hold(System& system);

  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  HeldSignals(HeldSignals&& other) noexcept;
  HeldSignals& operator=(HeldSignals&&) = delete;
  ~HeldSignals();

 private:
  HeldSignals(System& system, const sigset_t& previousMask) : system_(&system), previousMask_(previousMask) {}

  System* system_;  // null once moved from
  sigset_t previousMask_;
};

}  // namespace kbrotate
