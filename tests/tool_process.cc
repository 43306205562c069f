#include "tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "temp_dir.h"

namespace kbrotate::test {
namespace {

std::atomic<int> processCount{0};

// The child's set-up failed: there is nobody to tell but the exit status.
constexpr int setUpFailed = 126;

[[noreturn]] void execChild(const Invocation& invocation, pid_t parent, int inFd, int outFd, int errFd) {
  // Dies with the test process, even one killed by a time-out; a parent that
  // is gone already would never send the signal.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
    ::_exit(setUpFailed);
  }
  // A group of its own, so that whatever it starts (strace starts the tool)
  // is killed with it.
  if (::setpgid(0, 0) != 0) {
    ::_exit(setUpFailed);
  }
  // Signals as a key binding starts the tool with: each at its default and
  // none blocked, whatever this test program inherited (nohup, trap '' INT,
  // a background job of a script) or set itself (it ignores SIGPIPE). A
  // handled signal is reset by execve anyway, an ignored one is not; the
  // two that cannot be changed and those the C library keeps say EINVAL.
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    ::sigaction(signal, &byDefault, nullptr);
  }
  sigset_t none;
  ::sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) {
    ::_exit(setUpFailed);
  }
  if (::dup2(inFd, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0) {
    ::_exit(setUpFailed);
  }
  if (!invocation.cwd.empty() && ::chdir(invocation.cwd.c_str()) != 0) {
    ::_exit(setUpFailed);
  }
  if (invocation.removeCwd && ::rmdir(invocation.cwd.c_str()) != 0) {
    ::_exit(setUpFailed);
  }
  if (invocation.fileSizeLimit) {
    const rlimit limit{static_cast<rlim_t>(*invocation.fileSizeLimit), static_cast<rlim_t>(*invocation.fileSizeLimit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (invocation.unprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(cannotDropPrivileges);
    }
  }
  std::vector<char*> argv;
  argv.reserve(invocation.wrapper.size() + invocation.args.size() + 2);
  for (const std::string& word : invocation.wrapper) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  if (!invocation.wrapper.empty()) {
    // The wrapper starts the tool with this as its argv[0].
    argv.push_back(const_cast<char*>(invocation.binary.c_str()));
  } else if (!invocation.noArgv) {
    argv.push_back(const_cast<char*>(invocation.argv0.c_str()));
  }
  if (!invocation.noArgv) {
    for (const std::string& arg : invocation.args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(invocation.env.size() + 1);
  for (const std::string& variable : invocation.env) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);
  const std::string& program = invocation.wrapper.empty() ? invocation.binary : invocation.wrapper.front();
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

int openOrThrow(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  return fd;
}

// Feeds `input` to the pipe `fd` and closes it. A tool that stops reading
// ends the write with EPIPE, which is no failure of the test's.
void feed(int fd, std::string_view input) {
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  while (!input.empty()) {
    const ssize_t wrote = ::write(fd, input.data(), input.size());
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      break;
    }
    input.remove_prefix(static_cast<std::size_t>(wrote));
  }
  ::close(fd);
}

}  // namespace

Process::Process(const Invocation& invocation) {
  const std::string base = std::filesystem::temp_directory_path().string() + "/kbrotate-output-" +
                           std::to_string(::getpid()) + "-" + std::to_string(processCount++);
  outPath_ = base + ".out";
  errPath_ = base + ".err";
  const int outFd = invocation.outputPath.empty() ? openOrThrow(outPath_, O_WRONLY | O_CREAT | O_TRUNC)
                                                  : openOrThrow(invocation.outputPath, O_WRONLY);
  const int errFd = openOrThrow(errPath_, O_WRONLY | O_CREAT | O_TRUNC);
  int input[2] = {-1, -1};
  if (invocation.input) {
    if (::pipe2(input, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
  } else {
    input[0] = openOrThrow("/dev/null", O_RDONLY);
  }
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    execChild(invocation, parent, input[0], outFd, errFd);
  }
  // Also here, so that a kill of the group cannot come before the child
  // made it; one of the two calls fails harmlessly.
  static_cast<void>(::setpgid(pid_, pid_));
  ::close(input[0]);
  ::close(outFd);
  ::close(errFd);
  if (invocation.input) {
    feed(input[1], *invocation.input);
  }
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), outPath_(std::move(other.outPath_)), errPath_(std::move(other.errPath_)) {}

Process::~Process() {
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    std::filesystem::remove(outPath_, ignored);
    std::filesystem::remove(errPath_, ignored);
  }
}

Outcome Process::finish(std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Seen ended but not yet reaped, so that its pid still names its group.
    siginfo_t info = {};
    const int waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited == 0 && info.si_pid == pid_) {
      break;
    }
    if (waited < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("waitid failed: ") + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
    }
    ::usleep(1000);
  }
  // What it started may outlive it (a tool that strace left behind).
  ::kill(-pid_, SIGKILL);
  int status = 0;
  rusage usage = {};
  while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  Outcome outcome;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto microseconds = [](const timeval& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
  };
  outcome.cpuTime = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
  outcome.minorFaults = usage.ru_minflt;
  outcome.out = readFile(outPath_);
  outcome.err = readFile(errPath_);
  std::filesystem::remove(outPath_);
  std::filesystem::remove(errPath_);
  return outcome;
}

Outcome runTool(const Invocation& invocation) { return Process(invocation).finish(); }

}  // namespace kbrotate::test
