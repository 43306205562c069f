// The processes kbrotate-notify runs: the switch and the companion's run in a
// child made by fork, and the programs it starts, each waited for within a
// deadline where it is not the user's own.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kbrotate::notify {

// How a run ended.
struct Outcome {
  int status = 0;      // its exit status, or 128 + the signal that ended it
  std::string output;  // standard output and standard error, as they came
  bool found = true;   // false for a program that is not found
};

// The most bytes of a run's output that are kept; the rest is read and
// thrown away. The tool's and the companion's failure lines are at most 4 KiB.
inline constexpr std::size_t maxOutput = 65536;

// The short name of `signal` ("SIGSEGV"), or "signal N" for one without.
std::string signalName(int signal);

// Runs `run`, which returns an exit status, in a child process made by fork
// (no program is started), with its standard output and standard error going
// through a pipe into the outcome, until the child ends (a process that
// still holds the pipe open is not waited for). A child that dies of a signal has status
// 128 + its number, and the outcome's output starts with a line that says
// "kbrotate-notify: WHAT was killed by SIGNAME". A child still running after
// `deadline` is sent SIGTERM (which the tool holds off while its file is not
// whole), then SIGKILL six seconds later: status 1, the line says so. A pipe or
// a fork that fails is status 1 and one line that names the call.
Outcome runInChild(std::string_view what, const std::function<int()>& run, std::chrono::milliseconds deadline);

// Runs `program` with `arguments` (argv[0] included), a program without a
// slash looked for on $PATH, with SIGXFSZ at its default whatever this
// process does with it. Its standard output and standard error are read into
// the outcome; it is waited for until it ends, and no longer. A program
// that is not found is status 127, found false and no output; one that
// cannot be started otherwise (not executable, or no memory or process
// left for it) is status 126, as a shell gives, and one line that names the
// program and the reason.
Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments);

// Runs `command` (argv[0] first, looked for on $PATH) with its input from
// /dev/null and its output thrown away, and waits for it for at most
// `deadline`: killed if it is still running then. A program that cannot be
// started is passed over.
void runQuietly(const std::vector<std::string>& command, std::chrono::milliseconds deadline);

}  // namespace kbrotate::notify
