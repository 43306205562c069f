#include "support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kbrotate::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kbrotate-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool procMounted() { return ::access("/proc/self/fd", F_OK) == 0; }

std::string TempDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

void writeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

namespace {

std::atomic<int> processCount{0};

// The child's set-up failed: there is nobody to tell but the exit status.
constexpr int setUpFailed = 126;

[[noreturn]] void execChild(const Invocation& invocation, int inFd, int outFd, int errFd) {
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
  argv.reserve(invocation.wrapper.size() + 1 + invocation.args.size() + 1);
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
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
  }
  if (pid_ == 0) {
    execChild(invocation, input[0], outFd, errFd);
  }
  ::close(input[0]);
  ::close(outFd);
  ::close(errFd);
  if (invocation.input) {
    // The tool reads while this writes; one that stops reading ends the
    // write with EPIPE, which the tests ignore.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    std::string_view rest = *invocation.input;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(input[1], rest.data(), rest.size());
      if (wrote < 0 && errno == EINTR) {
        continue;
      }
      if (wrote <= 0) {
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    ::close(input[1]);
  }
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), outPath_(std::move(other.outPath_)), errPath_(std::move(other.errPath_)) {}

Process::~Process() {
  if (pid_ > 0) {
    try {
      static_cast<void>(finish());
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): nobody is left to tell
    }
  }
}

Outcome Process::finish(std::chrono::seconds patience) {
  Outcome outcome;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      break;
    }
    if (done < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
    }
    ::usleep(1000);
  }
  pid_ = -1;
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = readFile(outPath_);
  outcome.err = readFile(errPath_);
  std::filesystem::remove(outPath_);
  std::filesystem::remove(errPath_);
  return outcome;
}

Outcome runTool(const Invocation& invocation) { return Process(invocation).finish(); }

}  // namespace kbrotate::testing
