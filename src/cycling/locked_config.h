// The configuration file while one run holds it: open, locked and read, then
// written back in place so that whoever rereads it at every change sees a
// whole file.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/error.h"
#include "base/file.h"
#include "base/system.h"
#include "cycling/new_config.h"

namespace kbrotate {

// The note of every failure that leaves the file as it was.
inline constexpr std::string_view keptContentNote = "the file keeps its previous content";

// `cause`, a failure found before the first byte of the file changed, with
// the note that says so.
inline Error keptContent(Error cause) { return Error::withNote(std::move(cause), keptContentNote); }

// The configuration file, open for reading and locked, with the bytes it
// held. The lock is held from before the read until the object goes, so runs
// started together take their turns and each advances the layout by one
// step.
struct LockedConfig {
  File file;
  struct stat fileStat;  // of the file that was locked and read
  Buffer content;
};

// Opens the configuration file at `configFile` for reading, takes an
// exclusive lock on it and reads it. Fails with the open, lock or read
// failure, "another process holds a lock on PATH; ..." when another still
// holds the lock after 5 s, or at once for a pipe or socket, which has no
// content to rewrite in place.
Result<LockedConfig> readCurrentConfig(const std::string& configFile, System& system);

// Writes `newConfig`, made from config.content, into the file in place.
//   - A regular file whose content does not change is not even opened for
//     writing.
//   - Before the first byte changes, the file is opened for reading and
//     writing and checked to be the one that was locked and read, and the
//     room for the write is made sure of (see write_room.h); a failure there
//     leaves the file untouched, raises no change event and says so.
//   - Then the write of planWrite (see write_plan.h): one write, and for a
//     shrinking switch a flush to the disk and a cut.
// The file keeps its identity, owner and permission bits. Each call that
// changes it leaves a whole state: the previous content, the new one, or
// while it shrinks the new one followed by line feeds; only a write that the
// kernel cuts short (a disk or limit running out, which the checks are there
// to prevent) leaves a part-written file until the restore. Signals that can
// be held wait until the file is whole again. When a step fails after bytes
// changed, the bytes it wrote are put back (after a flush, a second time if
// the first try fails) and the failure returned; its note says whether the
// file keeps its previous content. Nothing allocates memory from the first
// changed byte to the end of the restore.
// A device (a terminal, /dev/null) has no content to keep: it is always
// given the whole new content, changed or not.
[[nodiscard]] Status writeNewConfig(const LockedConfig& config, NewConfig newConfig);

}  // namespace kbrotate
