// The built tool started as a real process, with the argv[0], environment and
// working directory a test chooses, and never left running after its test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kbrotate::test {

// The executable the build made.
inline const std::string builtTool = KBROTATE_BINARY;

// How to start the tool.
struct Invocation {
  std::string binary = builtTool;     // the executable to start
  std::string argv0;                  // the invocation path the tool sees
  std::vector<std::string> args;      // the arguments after it
  std::vector<std::string> env;       // the whole environment, NAME=value
  std::string cwd;                    // the working directory
  bool noArgv = false;                // start with an empty argument vector
  bool removeCwd = false;             // remove the working directory before the tool starts
  bool unprivileged = false;          // run as uid/gid 65534 when root
  std::optional<long> fileSizeLimit;  // RLIMIT_FSIZE in bytes, SIGXFSZ left at its default
  std::optional<std::string> input;   // fed to standard input through a pipe; /dev/null otherwise
  std::string outputPath;             // standard output goes here instead of being captured
  std::vector<std::string> wrapper;   // a command the tool runs under, such as strace; argv0 is then `binary`
};

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
  // What the started process (and any child it waited for) used, as wait4(2)
  // tells it: processor time, user and system together, and minor page faults.
  std::chrono::microseconds cpuTime{0};
  long minorFaults = 0;
};

// The status the child uses when it could not set up an unprivileged run.
inline constexpr int cannotDropPrivileges = 125;

// A started tool, in a process group of its own. It is killed, with all it
// started, when the Process goes before it ended (a failed assertion returns
// early), and the kernel kills it when the test process dies.
class Process {
 public:
  explicit Process(const Invocation& invocation);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&& other) noexcept;
  Process& operator=(Process&&) = delete;
  ~Process();

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Waits for the tool to end. One that is still running after `patience` is
  // killed, and the outcome says so (status 128 + SIGKILL).
  Outcome finish(std::chrono::seconds patience = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  std::string outPath_;
  std::string errPath_;
};

// Runs the built tool to its end.
Outcome runTool(const Invocation& invocation);

}  // namespace kbrotate::test
