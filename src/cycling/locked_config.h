// The configuration file while one run holds it: open, locked and read, then
// written back in place so that whoever rereads it at every change sees a
// whole file.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/buffer.h"
#include "base/file.h"
#include "base/result.h"
#include "base/system.h"
#include "inplace/new_content.h"

namespace kbrotate {

// The configuration file, open for reading and locked, with the bytes it
// held. The lock is held from before the read until the object goes, so runs
// started together take their turns and each advances the layout by one
// step.
struct LockedConfig {
  File file;
  struct stat fileStat;  // of the file that was locked and read, told before the lock (its size may be older)
  Buffer content;
};

// Opens the configuration file at `configFile` for reading, takes an
// exclusive lock on it and reads it. Fails with the open, lock or read
// failure, "another process holds a lock on PATH; ..." when another still
// holds the lock after 5 s, or at once for a pipe or socket, which has no
// content to rewrite in place. A character device (a terminal, /dev/null) is
// read as a layout list on one is (readStream in text_file.h): it fails with
// "read PATH: nothing was written to the terminal within 5 s" (or "the
// terminal did not end", or "device" for another) when it is not written
// to and ended within 5 s of the lock.
Result<LockedConfig> readCurrentConfig(const std::string& configFile, System& system);

// Writes `content`, made from config.content, into the locked file in
// place, as writeInPlace (in_place_write.h) does: a regular file whose bytes
// do not change is not opened for writing, every state a reader can see is
// whole, and a failure says whether the file keeps its previous content. A
// device is given the whole new content.
[[nodiscard]] Status writeNewConfig(const LockedConfig& config, NewContent content);

}  // namespace kbrotate
