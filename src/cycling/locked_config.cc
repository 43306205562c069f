#include "cycling/locked_config.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/held_signals.h"
#include "cycling/text_file.h"
#include "cycling/write_plan.h"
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

// Opens the configuration with `flags` for writing and makes sure that its
// path still names the file that was locked and read: one put in its place
// meanwhile (an editor saving by renaming) must not get content made from
// another.
Result<File> openForWriting(const LockedConfig& config, int flags) {
  TRY_ASSIGN(File file, config.file.reopen(flags));
  TRY_ASSIGN(const struct stat openedStat, file.stat());
  if (openedStat.st_dev != config.fileStat.st_dev || openedStat.st_ino != config.fileStat.st_ino) {
    return Error::file("write", file.path(), Error("another file took its place while it was read"));
  }
  return file;
}

// A device is given the previous bytes before the first change, then the new
// ones: the whole new content, from its start.
Status giveToDevice(const LockedConfig& config, const NewConfig& newConfig) {
  TRY_ASSIGN(const File file, openForWriting(config, O_WRONLY));
  const std::string_view previous = config.content.view();
  TRY(file.append(newConfig.differs ? previous.substr(0, newConfig.firstChange) : previous));
  if (newConfig.differs) {
    TRY(file.append(newConfig.bytes.view()));
  }
  return {};
}

// Everything before the first byte changes: the padding of a shrinking
// switch put after `bytes`, the room checked on the locked descriptor, which
// is open for reading only, and only then the file opened for writing (and
// reading, which touching its pages needs), checked to be the same and its
// room taken (write_room.h). A failure here leaves the file as it was; one
// before the open for writing raises no event at all, not even the close of
// a descriptor that could have written.
Result<File> prepareWrite(const LockedConfig& config, const WritePlan& plan, Buffer& bytes) {
  if (const std::size_t padding = plan.padding(); padding > 0) {
    TRY(bytes.reserve(bytes.size() + padding),
        [&](Error cause) { return Error::file("write", config.file.path(), std::move(cause)); });
    std::memset(bytes.data() + bytes.size(), '\n', padding);
    bytes.resize(bytes.size() + padding);
  }
  TRY_ASSIGN(const WriteRoom room, checkWriteRoom(config.file, plan));
  TRY_ASSIGN(File file, openForWriting(config, O_RDWR));
  TRY(takeWriteRoom(file, plan, room));
  return file;
}

// The calls that change the file, in order. What a program that rereads the
// file at every change sees after each of them, and after a kill or a power
// cut between them:
//   write: the new content, or while shrinking the new content followed by
//          line feeds (blank lines) up to the previous length;
//   flush: the same, now on the disk, so that the cut cannot reach the disk
//          before the bytes it leaves;
//   cut:   the new content.
// `written` counts the new bytes that went out from plan.first.
Status changeFile(const File& file, const WritePlan& plan, std::string_view bytes, std::size_t& written) {
  TRY(file.writeAt(bytes.substr(0, plan.end - plan.first), static_cast<off_t>(plan.first), written));
  if (plan.shrinks()) {
    TRY(file.syncData());
    return file.truncate(static_cast<off_t>(plan.newSize));
  }
  return {};
}

// Puts the previous bytes back after a write from `first` that wrote
// `written` bytes, then the previous length when the write went past it. A
// write that wrote nothing has nothing to put back.
Status putBack(const File& file, std::string_view previous, std::size_t first, std::size_t written) {
  const std::size_t overwritten = std::min(written, previous.size() - first);
  std::size_t rewritten = 0;
  TRY(file.writeAt(previous.substr(first, overwritten), static_cast<off_t>(first), rewritten));
  if (first + written > previous.size()) {
    return file.truncate(static_cast<off_t>(previous.size()));
  }
  return {};
}

// Puts the previous content back. A file system out of room may find it once
// a flush has let go of the blocks the previous content held, so a failed
// restore is tried once more after one. Returns the failure of the last try.
Status restore(const File& file, std::string_view previous, std::size_t first, std::size_t written) {
  if (putBack(file, previous, first, written).ok()) {
    return {};
  }
  static_cast<void>(file.syncData());
  return putBack(file, previous, first, written);
}

// From the first changed byte to the end of the restore nothing allocates:
// a failure of a call holds no memory, and only once the file is whole again
// is it given its note.
Status writeInPlace(const File& file, std::string_view previous, const WritePlan& plan, std::string_view bytes) {
  const HeldSignals held(file.system());
  std::size_t written = 0;
  Status changed = changeFile(file, plan, bytes, written);
  if (changed.ok()) {
    return {};
  }
  const Status restored = restore(file, previous, plan.first, written);
  Error failure = std::move(changed).takeError();
  if (restored.ok()) {
    return keptContent(std::move(failure));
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
  TRY_ASSIGN(const struct stat fileStat, file.stat());
  if (S_ISFIFO(fileStat.st_mode) || S_ISSOCK(fileStat.st_mode)) {
    // Reading a pipe would wait for a writer that may never come, and what
    // was read could not be put back.
    return Error::file("open", configFile, Error("a pipe or socket cannot be rewritten in place"));
  }
  if (S_ISCHR(fileStat.st_mode)) {
    TRY(file.makeBlocking());
  }
  TRY(waitForLock(file));
  TRY_ASSIGN(Buffer content, readTextFile(file));
  return LockedConfig{std::move(file), fileStat, std::move(content)};
}

Status writeNewConfig(const LockedConfig& config, NewConfig newConfig) {
  if (!S_ISREG(config.fileStat.st_mode)) {
    return giveToDevice(config, newConfig);
  }
  if (!newConfig.differs) {
    return {};
  }
  const WritePlan plan = planWrite(config.content.size(), newConfig);
  TRY_ASSIGN(const File file, prepareWrite(config, plan, newConfig.bytes), keptContent);
  return writeInPlace(file, config.content.view(), plan, newConfig.bytes.view());
}

}  // namespace kbrotate
