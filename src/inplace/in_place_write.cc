#include "inplace/in_place_write.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "base/held_signals.h"
#include "inplace/write_plan.h"
#include "inplace/write_room.h"

namespace kbrotate {
namespace {

// The file as it was read.
struct ReadFile {
  const File& file;
  const struct stat& fileStat;
  std::string_view content;
};

// Opens the file with `flags` for writing and makes sure that its path still
// names the file that was read: one put in its place meanwhile (an editor
// saving by renaming) must not get content made from another.
Result<File> openForWriting(const ReadFile& read, int flags) {
  TRY_ASSIGN(File file, read.file.reopen(flags));
  TRY_ASSIGN(const struct stat openedStat, file.stat());
  if (openedStat.st_dev != read.fileStat.st_dev || openedStat.st_ino != read.fileStat.st_ino) {
    return Error::file("write", file.path(), Error("another file took its place while it was read"));
  }
  return file;
}

// How long a device given the new content may take to take it.
constexpr std::chrono::seconds deviceWait(5);

// A device is given the previous bytes before the first change, then the new
// ones: the whole new content, from its start. It is written without
// blocking, so that a terminal whose output is stopped (Ctrl-S), or whose
// other side reads nothing, holds the run up at most deviceWait.
Status giveToDevice(const ReadFile& read, const NewContent& content) {
  TRY_ASSIGN(const File file, openForWriting(read, O_WRONLY | O_NONBLOCK));
  const auto deadline = file.system().now() + deviceWait;
  TRY_ASSIGN(bool taken, file.append(read.content.substr(0, content.first), deadline));
  if (taken) {
    TRY_ASSIGN(taken, file.append(content.tail.view(), deadline));
  }
  if (!taken) {
    return Error::file("write", file.path(),
                       Error("the device took nothing more within " + std::to_string(deviceWait.count()) + " s"));
  }
  return {};
}

// The rest of what comes before the first byte changes, once the room was
// checked: the padding of a shrinking switch put after `tail`, and only
// then the file opened for writing and checked to be the same. A failure
// before the open for writing raises no event at all, not even the close of
// a descriptor that could have written; one after it leaves the file as it
// was.
Result<File> prepareWrite(const ReadFile& read, const WritePlan& plan, Buffer& tail) {
  if (const std::size_t padding = plan.padding(); padding > 0) {
    TRY(tail.reserve(tail.size() + padding),
        [&](Error cause) { return Error::file("write", read.file.path(), std::move(cause)); });
    std::memset(tail.data() + tail.size(), '\n', padding);
    tail.resize(tail.size() + padding);
  }
  return openForWriting(read, O_WRONLY);
}

// The calls that change the file, in order. What a program that rereads the
// file at every change sees after each of them, and after a kill or a power
// cut between them:
//   write: the new content, or while shrinking the new content followed by
//          line feeds (blank lines) up to the previous length;
//   flush: the same, now on the disk, so that the cut cannot reach the disk
//          before the bytes it leaves;
//   cut:   the new content.
// `tail` is the new content from plan.first on, padded; `written` counts the
// new bytes that went out from plan.first.
Status changeFile(const File& file, const WritePlan& plan, std::string_view tail, std::size_t& written) {
  TRY(file.writeAt(tail.substr(0, plan.end - plan.first), static_cast<off_t>(plan.first), written));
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

// How long a restore that finds no room goes on trying, commits included.
constexpr std::chrono::seconds restoreWait(5);

// Puts the previous content back. A file system out of room may find it once
// a flush has let go of the blocks the previous content held, so a failed
// restore is tried once more after one. One that still finds no room (on
// btrfs, where another writer takes the room as it comes, and the blocks
// that the write replaced and those of files deleted meanwhile come free
// only at a commit) is tried again after a commit, for at most restoreWait.
// Returns the failure of the last try.
Status restore(const File& file, std::string_view previous, std::size_t first, std::size_t written) {
  if (putBack(file, previous, first, written).ok()) {
    return {};
  }
  static_cast<void>(file.syncData());
  System& system = file.system();
  const auto deadline = system.now() + restoreWait;
  std::chrono::milliseconds pause(1);
  for (;;) {
    Status put = putBack(file, previous, first, written);
    const int errnum = put.ok() ? 0 : put.error().errnum();
    const auto now = system.now();
    if (put.ok() || (errnum != ENOSPC && errnum != EDQUOT) || now >= deadline) {
      return put;
    }
    const Result<bool> committed = file.syncFileSystem(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    if (!committed.ok()) {
      return put;
    }
    system.sleepFor(std::clamp<std::chrono::nanoseconds>(deadline - system.now(), {}, pause));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// From the first changed byte to the end of the restore nothing allocates:
// a failure of a call holds no memory, and only once the file is whole again
// is it given its note.
Status writeOrRestore(const File& file, std::string_view previous, const WritePlan& plan, std::string_view tail) {
  std::size_t written = 0;
  Status changed = changeFile(file, plan, tail, written);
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

Status writeInPlace(const File& file, const struct stat& fileStat, std::string_view previous, NewContent content) {
  const ReadFile read{file, fileStat, previous};
  if (!S_ISREG(fileStat.st_mode)) {
    return giveToDevice(read, content);
  }
  if (!content.differsFrom(previous.size())) {
    return {};
  }
  const WritePlan plan = planWrite(previous.size(), content);
  // The room is checked on the locked descriptor, open for reading only
  // (write_room.h), before signals are held: it may wait for a commit.
  TRY(checkWriteRoom(file, plan), keptContent);
  // Held from before the open for writing to after its close, so that a
  // failure to hold them is one more failure before the first change.
  TRY_ASSIGN(const HeldSignals held, HeldSignals::hold(file.system()),
             [&](Error cause) { return keptContent(Error::file("write", file.path(), std::move(cause))); });
  TRY_ASSIGN(const File writable, prepareWrite(read, plan, content.tail), keptContent);
  return writeOrRestore(writable, previous, plan, content.tail.view());
}

}  // namespace kbrotate
