#include "cycling/locked_config.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>

#include "cycling/text_file.h"
#include "inplace/in_place_write.h"

namespace kbrotate {
namespace {

// How long a run waits for another run (or any program that locks the file)
// to finish with the configuration file before it gives up.
constexpr std::chrono::seconds lockWait(5);

// How long a run waits for a device given as the configuration (a terminal)
// to be written to and to end: as long as for a layout list on one.
constexpr std::chrono::seconds deviceWait(5);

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
  TRY(waitForLock(file));
  if (S_ISCHR(fileStat.st_mode)) {
    // A terminal that nobody types on, or a device that never ends, must not
    // hold a key binding up: it is read within the list's deadline.
    TRY_ASSIGN(Buffer content, readStream(file, fileStat, deviceWait));
    return LockedConfig{std::move(file), fileStat, std::move(content)};
  }
  // The size told before the lock is only the reader's first guess: another
  // run may have changed it meanwhile, though not the type or the identity.
  TRY_ASSIGN(Buffer content, readTextFile(file, fileStat));
  return LockedConfig{std::move(file), fileStat, std::move(content)};
}

Status writeNewConfig(const LockedConfig& config, NewContent content) {
  return writeInPlace(config.file, config.fileStat, config.content.view(), std::move(content));
}

}  // namespace kbrotate
