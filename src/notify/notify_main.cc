// kbrotate-notify [OPTION]... [--then PROGRAM [ARGUMENT]...]: runs the
// kbrotate installed beside it with the options and, after a switch that
// succeeded, PROGRAM with its arguments (the one beside it when it is there,
// as kbrotate-sway-apply is, otherwise the one on $PATH); for a key binding,
// which throws the output away. It exits with the status of the first of
// them that fails, or 0. When one fails, its output is printed as it printed
// it, and the line that says why (its first line of output) is also shown as
// a notification and kept in the system log, where notify-send and logger
// are installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "sway/apply.h"

namespace kbrotate::notify {
namespace {

constexpr int notFound = 127;

void print(int fd, std::string_view text) { static_cast<void>(writeAll(fd, text, System::real())); }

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
// and standard error read into the outcome; a program without a slash is
// looked for on $PATH.
Outcome run(const std::string& program, const std::vector<std::string>& arguments, bool capture) {
  Outcome outcome;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    argv.push_back(
        const_cast<char*>(argument.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast): exec takes char*
  }
  argv.push_back(nullptr);
  std::array<int, 2> pipe = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture && ::pipe2(pipe.data(), O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  }
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe[1] >= 0) {
    ::close(pipe[1]);
  }
  if (failed == 0 && pipe[0] >= 0) {
    std::array<char, 4096> chunk = {};
    ssize_t got = 0;
    while ((got = ::read(pipe[0], chunk.data(), chunk.size())) != 0) {
      if (got > 0) {
        outcome.output.append(chunk.data(), static_cast<std::size_t>(got));
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  if (pipe[0] >= 0) {
    ::close(pipe[0]);
  }
  if (failed != 0) {
    outcome.started = false;
    outcome.status = notFound;
    return outcome;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// Shows `line` as a notification and keeps it in the system log, with the
// programs that are installed.
void tell(const std::string& line) {
  static_cast<void>(run("notify-send", {"notify-send", "-u", "critical", "kbrotate", line}, false));
  static_cast<void>(run("logger", {"logger", "-t", "kbrotate", "--", line}, false));
}

int runAll(int argc, char** argv) {
  const std::string dir = ownDirectory();
  std::vector<std::string> tool = {dir + "/kbrotate"};
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--then"; ++i) {
    tool.emplace_back(argv[i]);
  }
  std::string name = "kbrotate";
  Outcome outcome = run(tool.front(), tool, true);
  if (!outcome.started) {
    const std::string line = "kbrotate-notify: " + tool.front() + ": not found";
    print(STDERR_FILENO, line + "\n");
    tell(line);
    return notFound;
  }
  if (outcome.status == 0 && i < argc) {
    if (i + 1 == argc) {
      outcome = {2, "kbrotate-notify: --then names no program\n", true};
    } else {
      std::vector<std::string> then(argv + i + 1, argv + argc);
      name = then.front();
      std::string program = name;
      if (program.find('/') == std::string::npos && ::access((dir + "/" + program).c_str(), X_OK) == 0) {
        program = dir + "/" + program;
      }
      if (name == "kbrotate-sway-apply" && program != name && then.size() == 2 && !then[1].empty()) {
        // The companion beside this program runs the same code: it is run
        // here, which spares the start of a process at each key press.
        const Status applied = sway::applyLayouts(then[1], System::real());
        outcome = {applied.ok() ? 0 : 1, applied.ok() ? std::string() : sway::failureLine(applied.error()), true};
      } else {
        outcome = run(program, then, true);
        if (!outcome.started) {
          outcome.output = "kbrotate-notify: " + name + ": not found\n";
        }
      }
    }
  }
  if (outcome.status == 0) {
    return 0;
  }
  if (!outcome.output.empty() && outcome.output.back() != '\n') {
    outcome.output.push_back('\n');
  }
  print(outcome.status == 1 ? STDOUT_FILENO : STDERR_FILENO, outcome.output);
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
