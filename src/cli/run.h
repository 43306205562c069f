// The tool's entry: one run from the command line to the rewritten file.
#pragma once

namespace kbrotate {

// Exit statuses.
inline constexpr int exitSuccess = 0;  // the layout moved on, or help was shown
inline constexpr int exitFailure = 1;  // the run failed after its options were read
inline constexpr int exitUsage = 2;    // the command line was wrong

// Runs the tool on the process's `argc` and `argv` and returns its exit
// status. A failure is reported as one line on standard output; the usage and
// option errors go to standard error.
int run(int argc, const char* const* argv);

}  // namespace kbrotate
