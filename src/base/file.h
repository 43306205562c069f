// An open file: its descriptor and its path.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/descriptor.h"
#include "base/result.h"
#include "base/system.h"

namespace kbrotate {

// Writes all of `bytes` to the descriptor `fd`, which is not owned, in as few
// write(2) calls as the kernel allows. A call that takes no bytes fails like
// a short write that will not finish.
Status writeAll(int fd, std::string_view bytes, System& system);

// One open file descriptor (a Descriptor, which closes it through the seam
// it was opened with) and its path. Failures read "OPERATION PATH: reason";
// a failure of a call that reads or changes the file holds no memory of its
// own (the path is shared with the File), so a caller can keep it while the
// file is part written.
// Calls that the kernel interrupts are made again.
class File {
 public:
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept = default;
  File& operator=(File&& other) = delete;
  ~File() = default;

  // Opens `path` with the open(2) `flags` (close-on-exec is added) and, when
  // they create the file, the permission bits `mode` before the umask.
  static Result<File> open(std::string path, int flags, System& system, mode_t mode = 0);

  // Opens the file's path again, with `flags`, through the same seam. The
  // two Files share the path.
  [[nodiscard]] Result<File> reopen(int flags) const;

  [[nodiscard]] const std::string& path() const { return *path_; }
  // The seam the file was opened through. What a caller does for this file
  // (a second open of its path, the clock of a wait on it, its limits) goes
  // through the same one, so that a test's fake sees all of it; nothing else
  // takes its seam from a File.
  [[nodiscard]] System& system() const { return fd_.system(); }

  // The file's type, size, identity and allocated blocks (fstat(2)).
  [[nodiscard]] Result<struct stat> stat() const;

  // The type, block size and free space of the file system that holds the
  // file (fstatfs(2)).
  [[nodiscard]] Result<struct statfs> fileSystem() const;

  // Turns off O_NONBLOCK; a failure reads "fcntl PATH: reason".
  [[nodiscard]] Status makeBlocking() const;

  // Waits until the file has something to read, or its writer went (poll(2)),
  // for at most `timeout`. False when the time ran out first.
  [[nodiscard]] Result<bool> waitForInput(std::chrono::milliseconds timeout) const;

  // Reads at most `size` bytes into `into`; 0 means the end of the file.
  [[nodiscard]] Result<std::size_t> read(char* into, std::size_t size) const;

  // Whether a block that holds bytes [offset, offset + length) is shared with
  // another file (a copy made by reflink, a snapshot), as FS_IOC_FIEMAP tells.
  // False also where the file system cannot tell; a failure reads "fiemap
  // PATH: reason".
  [[nodiscard]] Result<bool> sharesBlocks(off_t offset, std::size_t length) const;

  // What the blocks of `block` bytes in [from, to) hold, as SEEK_DATA and
  // SEEK_HOLE tell: a block that holds any data counts whole; the rest are
  // holes, or lie past the end of the file.
  struct BlocksHeld {
    std::size_t dataBytes;  // the bytes of the blocks that hold data
    std::size_t gaps;       // the separate runs of blocks that hold none
  };
  // `from` and `to` are multiples of `block`. A file system that cannot tell
  // shows no holes. A failure reads "seek PATH: reason".
  [[nodiscard]] Result<BlocksHeld> blocksHeld(off_t from, off_t to, std::size_t block) const;

  // The names in the directory that the File holds open, but "." and "..".
  // A failure reads "read PATH: reason".
  [[nodiscard]] Result<std::vector<std::string>> names() const;

  // ioctl(2) with `request` and `argument`, for a request that reads
  // something of the file or its file system and changes nothing.
  [[nodiscard]] Status control(unsigned long request, void* argument) const;

  // Has the file system that holds the file write out what it holds and
  // commit (syncfs(2)), which raises no change event on the file. A child
  // process makes the call, so that a slow disk holds the caller (and
  // whoever reads its output) up at most `within`: true when the child ended
  // in time, whether or not the call succeeded (what it freed is for the
  // caller to count), false when the time ran out first. The child closes
  // every descriptor it was given, this file's included (so that the lock
  // and a descriptor open for writing go with the caller), and commits
  // through one of its own, open for reading only (its open and close are
  // the only events it raises on the file); when the time ran out, it goes
  // on alone, holding only that one, until the call returns. Where the file
  // cannot be opened again (no /proc), the child commits nothing. A failure
  // reads "fork: reason" or "waitpid: reason".
  [[nodiscard]] Result<bool> syncFileSystem(std::chrono::milliseconds within) const;

  // Takes an exclusive advisory lock on the file (flock(2)) if nobody else
  // holds one. False when another holds it; a failure reads "lock PATH: ...".
  [[nodiscard]] Result<bool> tryLock() const;

  // The calls that change the file allocate nothing, failures included, so
  // that they can run while memory may be short.

  // Writes all of `bytes` at `offset` with pwrite(2): one call unless the
  // kernel takes less. `written` counts the bytes that went out, also on
  // failure.
  [[nodiscard]] Status writeAt(std::string_view bytes, off_t offset, std::size_t& written) const;

  // Writes all of `bytes` at the current position, for files that have none
  // of their own (a device, a terminal). On a descriptor that does not block
  // (O_NONBLOCK), a file that takes nothing for now is waited for (poll(2))
  // until `deadline`: false when it ran out first with bytes still unwritten.
  [[nodiscard]] Result<bool> append(std::string_view bytes, std::chrono::steady_clock::time_point deadline) const;

  // Flushes the file's data to the disk (fdatasync(2)); fails as a write.
  [[nodiscard]] Status syncData() const;

  // Cuts or extends the file to `length` bytes; fails as a write.
  [[nodiscard]] Status truncate(off_t length) const;

 private:
  // Waits until poll(2) reports one of `events` on the file, for at most
  // `timeout`. False when the time ran out first.
  [[nodiscard]] Result<bool> waitFor(short events, std::chrono::milliseconds timeout) const;

  File(int fd, Error::Path path, System& system) : fd_(fd, system), path_(std::move(path)) {}
  static Result<File> open(Error::Path path, int flags, System& system, mode_t mode);

  Descriptor fd_;
  Error::Path path_;
};

}  // namespace kbrotate
