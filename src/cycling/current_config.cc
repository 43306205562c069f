#include "cycling/current_config.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/held_signals.h"
#include "cycling/file_bytes.h"

namespace kbrotate {

Result<CurrentConfig> CurrentConfig::read(const std::string& configFile, System& system,
                                          std::chrono::milliseconds lockTimeout) {
  // The file is opened for writing up front: the lock has to cover both the
  // read and the write, or two runs at once would lose a step or the file.
  std::unique_ptr<Error> notWritable;
  Result<File> opened = File::open(configFile, O_RDWR, system);
  if (!opened.ok()) {
    // A file that can be read but not written is still read first, so that a
    // fault in its content is reported before the missing write access. Not
    // blocking keeps a pipe without a writer from holding the run up.
    notWritable = std::make_unique<Error>(std::move(opened).takeError());
    opened = File::open(configFile, O_RDONLY | O_NONBLOCK, system);
  }
  if (!opened.ok()) {
    return std::move(opened).takeError();
  }
  File& file = opened.value();
  TRY_ASSIGN(const struct stat status, file.status());
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    // Reading a pipe would wait for a writer that may never come, and what
    // was read could not be put back.
    return Error("open " + configFile + ": a pipe or socket cannot be rewritten in place");
  }
  if (notWritable != nullptr && S_ISCHR(status.st_mode)) {
    TRY(file.makeBlocking());
  }
  TRY_ASSIGN(const bool locked, file.lock(lockTimeout));
  if (!locked) {
    const auto milliseconds = lockTimeout.count();
    const std::string waited =
        milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s" : std::to_string(milliseconds) + " ms";
    return Error("another process holds a lock on " + configFile + "; gave up after " + waited +
                 " and changed nothing");
  }
  TRY_ASSIGN(auto&& content, readFileBytes(file));
  return CurrentConfig(std::move(file), std::move(content), S_ISREG(status.st_mode), std::move(notWritable));
}

Status CurrentConfig::write(const NewConfig& newConfig) {
  if (notWritable_ != nullptr) {
    return std::move(*notWritable_);
  }
  if (regular_ && !newConfig.changes()) {
    return {};
  }
  const std::size_t previousSize = content_.size();
  const std::size_t newSize = newConfig.size();
  if (!content_.reserve(std::max(previousSize, newSize))) {
    return Error::fromErrno("write", file_.path(), ENOMEM);
  }
  if (!regular_) {
    // A device has no content to keep: it is given the whole new content.
    newConfig.apply(content_);
    return file_.append(content_.view());
  }

  // What a program that rereads the file at every change sees after each
  // call below, and after a kill or a power cut between them:
  //   write: the new content, or while shrinking the new content followed by
  //          line feeds (blank lines) up to the previous length;
  //   flush: the same, now on the disk, so that the cut cannot reach the
  //          disk before the bytes it leaves;
  //   cut:   the new content.
  const std::size_t first = newConfig.firstChange();
  std::size_t end = newSize;
  newConfig.apply(content_);
  if (newSize == previousSize) {
    end = newConfig.changeEnd();
  } else if (newSize < previousSize) {
    std::memset(content_.data() + newSize, '\n', previousSize - newSize);
    end = previousSize;
  }

  const HeldSignals held;
  std::size_t written = 0;
  Status status =
      file_.writeAt(std::string_view(content_.data() + first, end - first), static_cast<off_t>(first), &written);
  if (status.ok() && newSize < previousSize) {
    status = file_.syncData();
    if (status.ok()) {
      status = file_.truncate(static_cast<off_t>(newSize));
    }
  }
  if (status.ok()) {
    return {};
  }
  if (written == 0) {
    // The write failed before it changed anything.
    return Error(status.error().text() + " (the file keeps its previous content)");
  }
  return restore(newConfig, status.error());
}

Status CurrentConfig::restore(const NewConfig& newConfig, const Error& failure) {
  // The previous bytes go back from the first one that changed, and a file
  // that has grown is cut back to its previous length.
  const std::size_t first = newConfig.firstChange();
  newConfig.undo(content_);
  Status restored =
      file_.writeAt(std::string_view(content_.data() + first, content_.size() - first), static_cast<off_t>(first));
  if (restored.ok() && newConfig.size() > newConfig.previousSize()) {
    restored = file_.truncate(static_cast<off_t>(content_.size()));
  }
  if (restored.ok()) {
    return Error(failure.text() + " (the file keeps its previous content)");
  }
  return Error(failure.text() + " (putting the previous content back failed too: " + restored.error().text() + ")");
}

}  // namespace kbrotate
