// The one owner of an open file descriptor.
#pragma once

#include <utility>

#include "base/system.h"

namespace kbrotate {

// Owns one open file descriptor and closes it through the seam it was given
// when it goes; a failure to close is ignored. Moved, never copied. An empty
// one (-1) owns nothing. A File is one of these and a path; kbrotate-notify
// and the sway companion, which talk to the system without a fake, give it
// System::real().
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(int fd, System& system) : fd_(fd), system_(&system) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)), system_(other.system_) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // The seam the descriptor closes through; System::real() for an empty one.
  [[nodiscard]] System& system() const { return system_ != nullptr ? *system_ : System::real(); }

  // Closes the descriptor now, if it holds one.
  void reset() {
    if (fd_ >= 0) {
      system_->close(std::exchange(fd_, -1));
    }
  }

 private:
  int fd_ = -1;
  System* system_ = nullptr;
};

}  // namespace kbrotate
