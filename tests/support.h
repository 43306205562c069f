// Temporary directories and real processes for the tests.
#pragma once

#include <sys/types.h>

#include <chrono>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kbrotate::testing {

// A fresh directory that is removed, with everything in it, at the end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  [[nodiscard]] const std::string& path() const { return path_; }
  // `name` inside the directory.
  [[nodiscard]] std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void writeFile(const std::string& path, std::string_view content);
std::string readFile(const std::string& path);

// Whether /proc is mounted, which tests that reach a pipe or a memory file by
// a path (/proc/self/fd/N, /dev/stdin) need; a bare chroot may lack it.
bool procMounted();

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
};

// The status the child uses when it could not set up an unprivileged run.
inline constexpr int cannotDropPrivileges = 125;

// Starts the built tool; finish() waits for it.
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

// Names a parameterised test case after the `name` of its parameter.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

// Runs the built tool to its end.
Outcome runTool(const Invocation& invocation);

// A table row of a parameterised test that has a `name`.
template <typename Case>
concept NamedCase = std::is_member_object_pointer_v<decltype(&Case::name)>;

// Prints a table row by its `name`, so that test output names the case
// instead of dumping its bytes. A test file brings it into the namespace of
// its rows with `using testing::PrintTo;`.
template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

}  // namespace kbrotate::testing
