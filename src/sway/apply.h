// One run of kbrotate-sway-apply, which kbrotate-notify also makes without
// starting the program, for the time a process takes to start.
#pragma once

#include <string>

#include "base/result.h"
#include "base/system.h"

namespace kbrotate::sway {

// Hands the layout settings of the file at `path`, one that sway's
// configuration includes, to the sway whose command socket SWAYSOCK names:
// reads them (readLayoutSettings, which refuses any that is not a layout
// setting, before anything is sent), sends them, and checks the answer.
// The file is read again after each answer and sent again until what was
// sent is what it holds, so the last of overlapping runs leaves sway with
// the file's layout; after 20 sends it gives up.
Status applyLayouts(const std::string& path, System& system);

// The line that reports `error`, as the program prints it: prefixed with
// its name, its control bytes escaped, and ended with a line feed.
std::string failureLine(const Error& error);

}  // namespace kbrotate::sway
