// The one place where the tool touches files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <span>
#include <string>

#include "cycling/error.h"

namespace kbrotate {

// Owns one open file descriptor and closes it when it goes; a failure to
// close is ignored. Every failure reads "OPERATION PATH: reason".
class File {
 public:
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  // Opens `path` with the open(2) `flags` (close-on-exec is added) and, when
  // they create the file, the permission bits `mode` before the umask.
  static Result<File> open(std::string path, int flags, mode_t mode = 0);

  [[nodiscard]] const std::string& path() const { return path_; }

  // The file's type, size and identity.
  [[nodiscard]] Result<struct stat> status() const;

  // Reads at most `size` bytes into `into`; 0 means the end of the file.
  Result<std::size_t> read(char* into, std::size_t size) const;

  // Writes all of `pieces`, in order, starting at `offset`, or at the current
  // position of a file that has none (a device, a pipe) when `offset` is -1.
  // The iovecs are used up as scratch.
  Status write(std::span<iovec> pieces, off_t offset) const;

  // Cuts or extends the file to `length` bytes; a failure reads as a write's.
  Status truncate(off_t length) const;

  // Takes an exclusive advisory lock on the file, waiting at most `timeout`
  // for another holder to let go. False when the wait ran out.
  [[nodiscard]] Result<bool> lock(std::chrono::milliseconds timeout) const;

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_ = -1;
  std::string path_;
};

}  // namespace kbrotate
