#include "support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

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

[[noreturn]] void execChild(const Invocation& invocation, int outFd, int errFd) {
  ::dup2(outFd, STDOUT_FILENO);
  ::dup2(errFd, STDERR_FILENO);
  int devNull = ::open("/dev/null", O_RDONLY);
  ::dup2(devNull, STDIN_FILENO);
  if (!invocation.cwd.empty() && ::chdir(invocation.cwd.c_str()) != 0) {
    ::_exit(126);
  }
  if (invocation.removeCwd && ::rmdir(invocation.cwd.c_str()) != 0) {
    ::_exit(126);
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
  if (!invocation.noArgv) {
    argv.push_back(const_cast<char*>(invocation.argv0.c_str()));
    for (const std::string& arg : invocation.args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : invocation.env) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);
  ::execve(invocation.binary.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

}  // namespace

Process::Process(const Invocation& invocation) {
  const std::string base = std::filesystem::temp_directory_path().string() + "/kbrotate-output-" +
                           std::to_string(::getpid()) + "-" + std::to_string(processCount++);
  outPath_ = base + ".out";
  errPath_ = base + ".err";
  const int outFd = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int errFd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = ::fork();
  if (pid_ == 0) {
    execChild(invocation, outFd, errFd);
  }
  ::close(outFd);
  ::close(errFd);
}

Outcome Process::finish() {
  Outcome outcome;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = readFile(outPath_);
  outcome.err = readFile(errPath_);
  std::filesystem::remove(outPath_);
  std::filesystem::remove(errPath_);
  return outcome;
}

Outcome runTool(const Invocation& invocation) { return Process(invocation).finish(); }

}  // namespace kbrotate::testing
