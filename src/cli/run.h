// One run of the tool, from the command line to the rewritten file, for its
// own entry and for kbrotate-notify, which makes it without starting the
// program.
#pragma once

#include <string_view>

#include "base/system.h"

namespace kbrotate {

// The line that reports memory that ran out outside a Buffer, with status 1.
inline constexpr std::string_view outOfMemoryLine = "Error: Cannot allocate memory\n";

// Runs the tool on `argc` and `argv` (argv[0] the path it was started by,
// from which relative paths are taken) and returns its exit status: 0 when
// the file was switched or the usage shown, 1 when the run failed after its
// options were read (one line on standard output says why), 2 for a wrong
// command line (the message and the usage on standard error). Everything
// below this touches the system through `system`. Memory that runs out
// outside a Buffer throws std::bad_alloc, which the caller reports.
int runTool(int argc, const char* const* argv, System& system);

}  // namespace kbrotate
