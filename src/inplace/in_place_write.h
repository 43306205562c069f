// A file rewritten in place, so that whoever rereads it at every change sees
// a whole file.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string_view>

#include "base/file.h"
#include "base/result.h"
#include "inplace/new_content.h"

namespace kbrotate {

// The note of every failure that leaves the file as it was.
inline constexpr std::string_view keptContentNote = "the file keeps its previous content";

// `cause`, a failure found before the first byte of the file changed, with
// the note that says so.
inline Error keptContent(Error cause) { return Error::withNote(std::move(cause), keptContentNote); }

// Writes `content` in place into the file that `file`
// holds open for reading, which had the status `fileStat` and the content
// `previous` when it was read.
//   - A regular file whose content does not change is not even opened for
//     writing.
//   - Before the first byte changes, the room for the write is made sure of
//     on the descriptor open for reading (see write_room.h), and only then
//     is the file opened for writing and checked to be the one that was
//     read; a failure there leaves the file untouched, raises no change
//     event and says so.
//   - Then the write of planWrite (see write_plan.h): one write, and for a
//     shrinking rewrite a flush to the disk and a cut.
// The file keeps its identity, owner and permission bits. Each call that
// changes it leaves a whole state: the previous content, the new one, or
// while it shrinks the new one followed by line feeds; only a write that the
// kernel cuts short (a disk or limit running out, which the checks are there
// to prevent) leaves a part-written file until the restore. Signals that can
// be held wait until the file is whole again; when they cannot be held, the
// file is not opened for writing. When a step fails after bytes
// changed, the bytes it wrote are put back (after a flush, a second time if
// the first try fails; while there is no room, again after a commit, for at
// most 5 s) and the failure returned; its note says whether the
// file keeps its previous content. Nothing allocates memory from the first
// changed byte to the end of the restore.
// A device (a terminal, /dev/null) has no content to keep: it is always
// given the whole new content, changed or not, and must take it within 5 s
// ("write PATH: the device took nothing more within 5 s").
[[nodiscard]] Status writeInPlace(const File& file, const struct stat& fileStat, std::string_view previous,
                                  NewContent content);

}  // namespace kbrotate
