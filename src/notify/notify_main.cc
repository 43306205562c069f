// kbrotate-notify [OPTION]... [--then PROGRAM [ARGUMENT]...]: runs the
// kbrotate installed beside it with the options and, after a switch that
// succeeded, PROGRAM with its arguments (the one beside it when it is there,
// as kbrotate-sway-apply is, otherwise the one on $PATH); for a key binding,
// which throws the output away. It exits with the status of the first of
// them that fails, or 0. When one fails, its output is printed as it printed
// it, and the line that says why (its first line of output) is also shown as
// a notification and kept in the system log, where notify-send and logger
// are installed.
//
// The kbrotate and the kbrotate-sway-apply beside it are programs of the
// same build as this one: their runs are made here, in this process, which
// spares the start of two processes at each key press.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/descriptor.h"
#include "base/file.h"
#include "cli/run.h"
#include "sway/apply.h"

namespace kbrotate::notify {
namespace {

constexpr int notFound = 127;

void print(int fd, std::string_view text) { static_cast<void>(writeAll(fd, text, System::real())); }

// Everything that can be read from `fd` from where it stands.
std::string readAll(int fd) {
  std::string text;
  std::array<char, 4096> chunk = {};
  ssize_t got = 0;
  while ((got = ::read(fd, chunk.data(), chunk.size())) != 0) {
    if (got > 0) {
      text.append(chunk.data(), static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  return text;
}

// The directory that holds this program, its links followed.
std::string ownDirectory() {
  std::array<char, PATH_MAX> path = {};
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  const std::string_view self(path.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
  const std::size_t slash = self.rfind('/');
  return slash == std::string_view::npos ? std::string(".") : std::string(self.substr(0, slash));
}

struct Outcome {
  int status = 0;
  std::string output;  // standard output and standard error, as they came
  bool started = true;
};

// Runs `program` with `arguments` (argv[0] included), its standard output
// and standard error read into the outcome when `capture` says so; a
// program without a slash is looked for on $PATH.
Outcome spawn(const std::string& program, const std::vector<std::string>& arguments, bool capture) {
  Outcome outcome;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): exec takes char*.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::array<int, 2> ends = {-1, -1};
  const bool piped = capture && ::pipe2(ends.data(), O_CLOEXEC) == 0;
  const Descriptor readEnd(piped ? ends[0] : -1, System::real());
  Descriptor writeEnd(piped ? ends[1] : -1, System::real());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (piped) {
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
  }
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (failed != 0) {
    outcome.started = false;
    outcome.status = notFound;
    return outcome;
  }
  if (readEnd.valid()) {
    outcome.output = readAll(readEnd.get());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// Makes `run` (which returns an exit status) with its standard output and
// standard error going to a file in memory, and hands back the status and
// what it wrote, as a program's run would.
template <typename Run>
Outcome captured(Run run) {
  const Descriptor memory(::memfd_create("kbrotate-notify", MFD_CLOEXEC), System::real());
  const Descriptor savedOut(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3), System::real());
  const Descriptor savedErr(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3), System::real());
  if (!memory.valid() || !savedOut.valid() || !savedErr.valid() || ::dup2(memory.get(), STDOUT_FILENO) < 0 ||
      ::dup2(memory.get(), STDERR_FILENO) < 0) {
    return {1, "kbrotate-notify: cannot hold the output of a run\n", true};
  }
  Outcome outcome;
  outcome.status = run();
  static_cast<void>(::dup2(savedOut.get(), STDOUT_FILENO));
  static_cast<void>(::dup2(savedErr.get(), STDERR_FILENO));
  if (::lseek(memory.get(), 0, SEEK_SET) == 0) {
    outcome.output = readAll(memory.get());
  }
  return outcome;
}

// The tool's run, as its own program makes it: memory that runs out is one
// line and status 1.
int runToolHere(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  try {
    return kbrotate::runTool(static_cast<int>(argv.size()), argv.data(), System::real());
  } catch (const std::bad_alloc&) {
    print(STDOUT_FILENO, outOfMemoryLine);
    return 1;
  }
}

// Shows `line` as a notification and keeps it in the system log, with the
// programs that are installed.
void tell(const std::string& line) {
  static_cast<void>(spawn("notify-send", {"notify-send", "-u", "critical", "kbrotate", line}, false));
  static_cast<void>(spawn("logger", {"logger", "-t", "kbrotate", "--", line}, false));
}

bool isProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

int runAll(int argc, char** argv) {
  const std::string dir = ownDirectory();
  std::vector<std::string> tool = {dir + "/kbrotate"};
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--then"; ++i) {
    tool.emplace_back(argv[i]);
  }
  if (!isProgram(tool.front())) {
    const std::string line = "kbrotate-notify: " + tool.front() + ": not found";
    print(STDERR_FILENO, line + "\n");
    tell(line);
    return notFound;
  }
  std::string name = "kbrotate";
  Outcome outcome = captured([&] { return runToolHere(tool); });
  if (outcome.status == 0 && i < argc) {
    if (i + 1 == argc) {
      outcome = {2, "kbrotate-notify: --then names no program\n", true};
    } else {
      std::vector<std::string> then(argv + i + 1, argv + argc);
      name = then.front();
      std::string program = name;
      if (program.find('/') == std::string::npos && isProgram(dir + "/" + program)) {
        program = dir + "/" + program;
      }
      if (name == "kbrotate-sway-apply" && program != name && then.size() == 2 && !then[1].empty()) {
        const Status applied = sway::applyLayouts(then[1], System::real());
        outcome = {applied.ok() ? 0 : 1, applied.ok() ? std::string() : sway::failureLine(applied.error()), true};
      } else {
        outcome = spawn(program, then, true);
        if (!outcome.started) {
          outcome.output = "kbrotate-notify: " + name + ": not found\n";
        }
      }
    }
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

int main(int argc, char** argv) {
  try {
    return kbrotate::notify::runAll(argc, argv);
  } catch (const std::bad_alloc&) {
    kbrotate::notify::print(STDERR_FILENO, "kbrotate-notify: Cannot allocate memory\n");
    return 1;
  }
}
