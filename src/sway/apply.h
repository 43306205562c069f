// One run of kbrotate-sway-apply, which kbrotate-notify also makes with its
// own copy of this code, in a child process it forks, for the time a
// program takes to start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/system.h"

namespace kbrotate::sway {

// Hands the layout settings of the file at `path`, one that sway's
// configuration includes, to the sway whose command socket SWAYSOCK names:
// reads them (readLayoutSettings, which refuses any that is not a layout
// setting, before anything is sent), sends them, and checks the answer.
// The file is read again after each answer and sent again until what was
// sent is what it holds, so the last of overlapping runs leaves sway with
// the file's layout; after 20 sends it gives up. The whole exchange with
// sway, from the connect to the last answer, ends within 5 s, and a command
// longer than maxCommandLength is refused before it is sent.
Status applyLayouts(const std::string& path, System& system);

// The most bytes of the command that carries a file's settings: real ones
// are a few hundred bytes. It stays far below a socket's send buffer
// (212,992 bytes by default), so sway takes it whole at once and is never
// left waiting for the rest of a command.
inline constexpr std::size_t maxCommandLength = 16384;

// The line that reports memory that ran out, with status 1.
inline constexpr std::string_view outOfMemoryLine = "kbrotate-sway-apply: Cannot allocate memory\n";

// The program kbrotate-sway-apply FILE, on `argc` and `argv`: hands the
// layout settings of FILE to the running sway (applyLayouts) and returns
// its exit status: 0 when sway applied them, 1 on a failure (one line on
// standard output says why), 2 for a wrong command line (the usage on
// standard error). Memory that runs out outside it throws std::bad_alloc,
// which the caller reports.
int runApply(int argc, const char* const* argv, System& system);

}  // namespace kbrotate::sway
