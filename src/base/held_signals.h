// Keeping signals away from a stretch of work that must not stop halfway.
#pragma once

#include <csignal>

#include "base/system.h"

namespace kbrotate {

// While it lives, every signal that can be held back is blocked (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGTSTP, ...), so a kill takes effect
// only after it. Signals a program raises on itself by a fault (SIGSEGV,
// SIGBUS, ...) still arrive; SIGKILL and SIGSTOP cannot be held. When it
// goes, the previous mask comes back and a held signal is delivered.
class HeldSignals {
 public:
  explicit HeldSignals(System& system);
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  System& system_;
  sigset_t previousMask_ = {};
};

}  // namespace kbrotate
