// kbrotate-notify [OPTION]... [--then PROGRAM [ARGUMENT]...]: switches the
// file as kbrotate does with the options and, after a switch that
// succeeded, runs PROGRAM with its arguments (the one beside it when it is
// there, otherwise the one on $PATH); for a key binding, which throws the
// output away. It exits with the status of the first of them that fails, or
// 0. When one fails, its output is printed as it printed it, and the line
// that says why (its first line of output) is also shown as a notification
// and kept in the system log, where notify-send and logger are installed.
//
// The switch is made with this program's own copy of kbrotate's code, and
// `--then kbrotate-sway-apply ...` with its own copy of the companion's, each
// in a child process made by fork: a crash, a limit or a hang ends the child,
// and this process shows it. That spares the start of two programs at each
// key press.
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/program_start.h"
#include "cli/run.h"
#include "notify/child.h"
#include "sway/apply.h"

namespace kbrotate::notify {
namespace {

// The most a switch or a hand-over to sway may take: the tool waits at most
// 5 s for its list, 5 s for the lock and 5 s each for two waits on the file
// (a device's read and write, or a file system's commit and the restore of a
// write cut short), the companion 5 s for sway.
constexpr std::chrono::seconds runDeadline{25};
// The most notify-send, and then logger, may take each (a notification
// daemon that hangs can hold notify-send for 25 s).
constexpr std::chrono::seconds tellDeadline{3};

void print(int fd, std::string_view text) { static_cast<void>(writeAll(fd, text, System::real())); }

// The directory that holds this program, its links followed.
std::string ownDirectory() {
  std::array<char, PATH_MAX> path = {};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  const std::string_view self(path.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  const std::size_t slash = self.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(self.substr(0, slash));
}

// Calls `run` on `arguments` as a program's main would: memory that runs out
// is `outOfMemory` on standard output and status 1.
template <typename Run>
int asProgram(const std::vector<std::string>& arguments, std::string_view outOfMemory, Run run) {
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  try {
    return run(static_cast<int>(argv.size()), argv.data(), System::real());
  } catch (const std::bad_alloc&) {
    print(STDOUT_FILENO, outOfMemory);
    return 1;
  }
}

// Shows `line` as a notification and keeps it in the system log, with the
// programs that are installed; what they print is thrown away.
void tell(const std::string& line) {
  runQuietly({"notify-send", "-u", "critical", "kbrotate", line}, tellDeadline);
  runQuietly({"logger", "-t", "kbrotate", "--", line}, tellDeadline);
}

bool isProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// The run of the program after --then, `then` (its name first).
Outcome runThen(const std::string& dir, const std::vector<std::string>& then) {
  const std::string& name = then.front();
  if (name == "kbrotate-sway-apply") {
    return runInChild(
        name, [&] { return asProgram(then, sway::outOfMemoryLine, sway::runApply); }, runDeadline);
  }
  std::string program = name;
  if (program.find('/') == std::string::npos && isProgram(dir + "/" + program)) {
    program = dir + "/" + program;
  }
  Outcome outcome = runProgram(program, then);
  if (!outcome.found) {
    outcome.output = "kbrotate-notify: " + name + ": not found\n";
  }
  return outcome;
}

int runAll(int argc, char** argv) {
  const std::string dir = ownDirectory();
  // The tool's relative paths, its defaults included, are taken from this
  // program's directory, as the kbrotate installed beside it would take them.
  std::vector<std::string> tool = {dir + "/kbrotate"};
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--then"; ++i) {
    tool.emplace_back(argv[i]);
  }
  std::string name = "kbrotate";
  Outcome outcome = runInChild(
      "the switch", [&] { return asProgram(tool, outOfMemoryLine, kbrotate::runTool); }, runDeadline);
  if (outcome.status == 0 && i + 1 == argc) {
    outcome = {2, "kbrotate-notify: --then names no program\n"};
  } else if (outcome.status == 0 && i < argc) {
    const std::vector<std::string> then(argv + i + 1, argv + argc);
    name = then.front();
    outcome = runThen(dir, then);
  }
  if (!outcome.output.empty() && outcome.output.back() != '\n') {
    outcome.output.push_back('\n');
  }
  print(outcome.status == 1 ? STDOUT_FILENO : STDERR_FILENO, outcome.output);
  if (outcome.status == 0) {
    return 0;
  }
  std::string line = outcome.output.substr(0, outcome.output.find('\n'));
  if (line.empty()) {
    line = name + " exited with status " + std::to_string(outcome.status);
  }
  tell(line);
  return outcome.status;
}

}  // namespace
}  // namespace kbrotate::notify

// Memory that runs out in this process ends it with one line and status 1.
int main(int argc, char** argv) {
  kbrotate::startProgram();
  try {
    return kbrotate::notify::runAll(argc, argv);
  } catch (const std::bad_alloc&) {
    kbrotate::notify::print(STDERR_FILENO, "kbrotate-notify: Cannot allocate memory\n");
    return 1;
  }
}
