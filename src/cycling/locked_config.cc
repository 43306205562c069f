#include "cycling/locked_config.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/held_signals.h"
#include "cycling/text_file.h"
#include "cycling/write_room.h"

namespace kbrotate {
namespace {

// How long a run waits for another run (or any program that locks the file)
// to finish with the configuration file before it gives up.
constexpr std::chrono::seconds lockWait(5);

// Waits for the exclusive lock on `file`. Runs that queue up behind a key
// press hold it for about a millisecond each, so polling starts fast and
// backs off a little.
Status waitForLock(const File& file) {
  using Clock = std::chrono::steady_clock;
  System& system = file.system();
  const Clock::time_point deadline = system.now() + lockWait;
  std::chrono::microseconds pause(500);
  constexpr std::chrono::microseconds longestPause(20000);
  for (;;) {
    TRY_ASSIGN(const bool locked, file.tryLock());
    if (locked) {
      return {};
    }
    const Clock::time_point now = system.now();
    if (now >= deadline) {
      return Error("another process holds a lock on " + file.path() + "; gave up after " +
                   std::to_string(lockWait.count()) + " s and changed nothing");
    }
    system.sleepFor(std::min<std::chrono::nanoseconds>(pause, deadline - now));
    pause = std::min(pause * 2, longestPause);
  }
}

// Opens the configuration for writing and makes sure that its path still
// names the file that was locked and read: one put in its place meanwhile
// (an editor saving by renaming) must not get content made from another.
Result<File> openForWriting(const LockedConfig& config) {
  TRY_ASSIGN(File file, File::open(config.file.path(), O_WRONLY, config.file.system()));
  TRY_ASSIGN(const struct stat status, file.stat());
  if (status.st_dev != config.status.st_dev || status.st_ino != config.status.st_ino) {
    return Error::withNote(Error::wrap("write " + file.path(), Error("another file took its place while it was read")),
                           keptContentNote);
  }
  return file;
}

// Puts the previous bytes back after a write from `first` that wrote
// `written` bytes, then the previous length when the write went past it. A
// write that wrote nothing has nothing to put back.
Status putBack(const File& file, std::string_view previous, std::size_t first, std::size_t written) {
  const std::size_t overwritten = std::min(written, previous.size() - first);
  TRY(file.writeAt(previous.substr(first, overwritten), static_cast<off_t>(first)));
  if (first + written > previous.size()) {
    TRY(file.truncate(static_cast<off_t>(previous.size())));
  }
  return {};
}

// `failure` of a step that changed `written` bytes from `first`, with those
// bytes put back. A file system out of room may find it once the flush has
// let go of the blocks the previous content held, so a failed restore is
// tried once more after one.
Error restore(const File& file, std::string_view previous, std::size_t first, std::size_t written, Error failure) {
  Status restored = putBack(file, previous, first, written);
  if (!restored.ok()) {
    static_cast<void>(file.syncData());
    restored = putBack(file, previous, first, written);
  }
  if (restored.ok()) {
    return Error::withNote(std::move(failure), keptContentNote);
  }
  return Error::withNote(std::move(failure),
                         "putting the previous content back failed too: " + restored.error().text());
}

}  // namespace

Result<LockedConfig> readCurrentConfig(const std::string& configFile, System& system) {
  // Read-only, so that a run that changes nothing closes the file without
  // it looking saved; the lock works all the same. Not blocking keeps a pipe
  // without a writer from holding the run up.
  TRY_ASSIGN(File file, File::open(configFile, O_RDONLY | O_NONBLOCK, system));
  TRY_ASSIGN(const struct stat status, file.stat());
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    // Reading a pipe would wait for a writer that may never come, and what
    // was read could not be put back.
    return Error::wrap("open " + configFile, Error("a pipe or socket cannot be rewritten in place"));
  }
  if (S_ISCHR(status.st_mode)) {
    TRY(file.makeBlocking());
  }
  TRY(waitForLock(file));
  TRY_ASSIGN(Buffer content, readTextFile(file));
  return LockedConfig{std::move(file), status, std::move(content)};
}

Status writeNewConfig(LockedConfig& config, NewConfig newConfig) {
  const bool regular = S_ISREG(config.status.st_mode);
  if (regular && !newConfig.changes) {
    return {};
  }
  TRY_ASSIGN(const File file, openForWriting(config));
  const std::string_view previous = config.content.view();
  const std::size_t first = newConfig.firstChange;
  Buffer& changed = newConfig.changed;
  if (!regular) {
    // A device has no content to keep: it is given the whole new content.
    TRY(file.append(newConfig.changes ? previous.substr(0, first) : previous));
    return file.append(changed.view());
  }

  // What a program that rereads the file at every change sees after each
  // call below, and after a kill or a power cut between them:
  //   reserve: the previous content (copy-on-write file systems only);
  //   write:   the new content, or while shrinking the new content followed
  //            by line feeds (blank lines) up to the previous length;
  //   flush:   the same, now on the disk, so that the cut cannot reach the
  //            disk before the bytes it leaves;
  //   cut:     the new content.
  const std::size_t newSize = newConfig.size();
  std::size_t end = newSize;
  if (newSize == previous.size()) {
    end = newSize - newConfig.sharedTail;
  } else if (newSize < previous.size()) {
    const std::size_t padding = previous.size() - newSize;
    if (!changed.reserve(changed.size() + padding)) {
      return Error::withNote(Error::fromErrno("write", file.path(), ENOMEM), keptContentNote);
    }
    std::memset(changed.data() + changed.size(), '\n', padding);
    changed.resize(changed.size() + padding);
    end = previous.size();
  }
  Result<bool> copyOnWrite = checkWriteRoom(file, config.status, end);
  if (!copyOnWrite.ok()) {
    return Error::withNote(Error::wrap("write " + file.path(), std::move(copyOnWrite).takeError()), keptContentNote);
  }

  const HeldSignals held;
  std::size_t written = 0;
  if (copyOnWrite.value()) {
    // Writing the previous bytes over themselves changes nothing even when
    // it stops halfway, and takes the room that the write below and a
    // restore need: until the pages reach the disk, writing them again takes
    // no more. On a nearly full btrfs this turned every switch that damaged
    // the file into one that fails and keeps it (bench/file_systems).
    const std::string_view reserved = previous.substr(first, std::min(end, previous.size()) - first);
    Status status = file.writeAt(reserved, static_cast<off_t>(first));
    if (!status.ok()) {
      return Error::withNote(std::move(status).takeError(), keptContentNote);
    }
  }
  Status status = file.writeAt(changed.view().substr(0, end - first), static_cast<off_t>(first), &written);
  if (status.ok() && newSize < previous.size()) {
    status = file.syncData();
    if (status.ok()) {
      status = file.truncate(static_cast<off_t>(newSize));
    }
  }
  if (status.ok()) {
    return {};
  }
  return restore(file, previous, first, written, std::move(status).takeError());
}

}  // namespace kbrotate
