#include "notify/child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "base/descriptor.h"
#include "base/error.h"
#include "base/file.h"
#include "base/system.h"

namespace kbrotate::notify {
namespace {

using Clock = std::chrono::steady_clock;

// How long a child sent SIGTERM at its deadline has to end before SIGKILL:
// the tool holds SIGTERM off while its file is not whole, and putting the
// file back may take it 5 s.
constexpr std::chrono::milliseconds termGrace{6000};
// How often a child that is waited for within a deadline is looked at.
constexpr std::chrono::milliseconds waitStep{1};
// How long the output of a child may stay silent before this looks whether
// the child ended, in milliseconds.
constexpr int lookEvery = 50;

Outcome failedCall(const char* call, int errnum) {
  return {1, "kbrotate-notify: " + Error::fromErrno(call, errnum).text() + "\n"};
}

int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

// How waiting for a child went: whether it ended, its wait status, and the
// errno of a wait that failed (0 when none did).
struct Reaped {
  bool ended = false;
  int status = 0;
  int errnum = 0;
};

// Waits for `pid` to end: for ever without `deadline`, else until then.
Reaped reap(pid_t pid, std::optional<Clock::time_point> deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, deadline ? WNOHANG : 0);
    if (done == pid) {
      return {true, status, 0};
    }
    if (done < 0 && errno != EINTR) {
      return {true, 0, errno};
    }
    if (done == 0) {
      if (Clock::now() >= *deadline) {
        return {};
      }
      System::real().sleepFor(waitStep);
    }
  }
}

enum class Read { ended, failed, late };

// Reads `fd`, the output of the child `pid`, into `output` (its first
// maxOutput bytes) until the end, a failed call, or `deadline`. The end is
// that of the pipe, or the child's own, looked at whenever nothing came for
// a while (a write end that another process still holds keeps the pipe
// open); `reaped` then holds how it ended. `errnum` is the errno of a
// failed call.
Read readOutput(int fd, pid_t pid, Clock::time_point deadline, std::string& output, Reaped& reaped, int& errnum) {
  std::array<char, 4096> chunk{};
  for (;;) {
    pollfd request{fd, POLLIN, 0};
    const int ready = ::poll(&request, 1, std::min(millisecondsLeft(deadline), lookEvery));
    if (ready == 0) {
      reaped = reap(pid, Clock::now());
      if (reaped.ended) {
        return Read::ended;
      }
      if (Clock::now() >= deadline) {
        return Read::late;
      }
      continue;
    }
    const ssize_t got = ready < 0 ? -1 : ::read(fd, chunk.data(), chunk.size());
    if (got == 0) {
      return Read::ended;
    }
    if (got < 0 && errno != EINTR) {
      errnum = errno;
      return Read::failed;
    }
    const auto kept = std::min(static_cast<std::size_t>(std::max<ssize_t>(got, 0)), maxOutput - output.size());
    output.append(chunk.data(), kept);
  }
}

// Ends `pid`, which ran past its deadline: SIGTERM, then SIGKILL.
void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  if (!reap(pid, Clock::now() + termGrace).ended) {
    ::kill(pid, SIGKILL);
    static_cast<void>(reap(pid, std::nullopt));
  }
}

// The outcome of the child `pid`, whose output comes through `fd`.
Outcome collect(std::string_view what, pid_t pid, int fd, std::chrono::milliseconds limit) {
  Outcome outcome;
  const Clock::time_point deadline = Clock::now() + limit;
  Reaped reaped;
  int readErrno = 0;
  const Read read = readOutput(fd, pid, deadline, outcome.output, reaped, readErrno);
  if (!reaped.ended) {
    reaped = reap(pid, read == Read::ended ? std::nullopt : std::optional(deadline));
  }
  if (!reaped.ended) {
    stop(pid);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    outcome.output.insert(0, "kbrotate-notify: " + std::string(what) + " did not end within " +
                                 std::to_string(seconds) + " s and was stopped\n");
    outcome.status = 1;
  } else if (reaped.errnum != 0) {
    outcome = failedCall("wait", reaped.errnum);
  } else if (WIFSIGNALED(reaped.status)) {
    const int signal = WTERMSIG(reaped.status);
    outcome.output.insert(0, "kbrotate-notify: " + std::string(what) + " was killed by " + signalName(signal) + "\n");
    outcome.status = 128 + signal;
  } else {
    outcome.status = WEXITSTATUS(reaped.status);
  }
  if (read == Read::failed && outcome.status != 0) {
    // What the child printed is lost; this says why there is no more.
    outcome.output.insert(0, failedCall("read", readErrno).output);
  }
  return outcome;
}

// The two ends of a pipe, each closed on exec.
struct Pipe {
  Descriptor readEnd;
  Descriptor writeEnd;
};

// A new pipe, or none (errno says why).
std::optional<Pipe> makePipe() {
  std::array<int, 2> ends = {-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  return Pipe{Descriptor(ends[0], System::real()), Descriptor(ends[1], System::real())};
}

std::vector<char*> argvOf(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): exec takes char*.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  return argv;
}

// Starts `arguments` (argv[0] the program, looked for on $PATH unless it
// holds a slash) with the file actions `actions` and SIGXFSZ at its default:
// its pid, or -1 with errno set when it cannot be started.
pid_t start(const std::string& program, const std::vector<std::string>& arguments,
            const posix_spawn_file_actions_t& actions) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t byDefault;
  sigemptyset(&byDefault);
  sigaddset(&byDefault, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &byDefault);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = argvOf(arguments);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return pid;
}

}  // namespace

std::string signalName(int signal) {
  static constexpr std::array<std::pair<int, std::string_view>, 27> names = {{
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"},
      {SIGABRT, "SIGABRT"},     {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},
      {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
      {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"}, {SIGSTOP, "SIGSTOP"}, {SIGTSTP, "SIGTSTP"}, {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},   {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGPROF, "SIGPROF"},
      {SIGVTALRM, "SIGVTALRM"}, {SIGSYS, "SIGSYS"},
  }};
  const auto* found = std::find_if(names.begin(), names.end(), [&](const auto& name) { return name.first == signal; });
  return found != names.end() ? std::string(found->second) : "signal " + std::to_string(signal);
}

Outcome runInChild(std::string_view what, const std::function<int()>& run, std::chrono::milliseconds deadline) {
  std::optional<Pipe> pipe = makePipe();
  if (!pipe) {
    return failedCall("pipe", errno);
  }
  auto& [readEnd, writeEnd] = *pipe;
  const pid_t pid = ::fork();
  if (pid < 0) {
    return failedCall("fork", errno);
  }
  if (pid == 0) {
    if (::dup2(writeEnd.get(), STDOUT_FILENO) < 0 || ::dup2(writeEnd.get(), STDERR_FILENO) < 0) {
      static_cast<void>(writeAll(writeEnd.get(), failedCall("dup2", errno).output, System::real()));
      ::_exit(1);
    }
    ::_exit(run());
  }
  writeEnd.reset();
  return collect(what, pid, readEnd.get(), deadline);
}

Outcome runProgram(const std::string& program, const std::vector<std::string>& arguments) {
  std::optional<Pipe> pipe = makePipe();
  if (!pipe) {
    return failedCall("pipe", errno);
  }
  auto& [readEnd, writeEnd] = *pipe;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
  const pid_t pid = start(program, arguments, actions);
  const int startErrno = errno;
  posix_spawn_file_actions_destroy(&actions);
  writeEnd.reset();
  if (pid < 0 && startErrno == ENOENT) {
    return {127, "", false};
  }
  if (pid < 0) {
    const Error failed = Error::fromErrno("start", std::make_shared<const std::string>(program), startErrno);
    return {126, "kbrotate-notify: " + failed.text() + "\n"};
  }
  Outcome outcome;
  Reaped reaped;
  int readErrno = 0;
  static_cast<void>(readOutput(readEnd.get(), pid, Clock::time_point::max(), outcome.output, reaped, readErrno));
  if (!reaped.ended) {
    reaped = reap(pid, std::nullopt);
  }
  outcome.status = WIFEXITED(reaped.status) ? WEXITSTATUS(reaped.status) : 128 + WTERMSIG(reaped.status);
  return outcome;
}

void runQuietly(const std::vector<std::string>& command, std::chrono::milliseconds deadline) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const pid_t pid = start(command.front(), command, actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid > 0 && !reap(pid, Clock::now() + deadline).ended) {
    ::kill(pid, SIGKILL);
    static_cast<void>(reap(pid, std::nullopt));
  }
}

}  // namespace kbrotate::notify
