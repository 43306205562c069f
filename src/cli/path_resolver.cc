#include "cli/path_resolver.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/lexical_path.h"

namespace kbrotate {
namespace {

Result<std::string> homeDirectory() {
  const char* homeDir = std::getenv("HOME");
  if (homeDir == nullptr || *homeDir == '\0') {
    return Error("$HOME is not defined");
  }
  return std::string(homeDir);
}

Result<std::string> workingDirectory() {
  // A buffer of getcwd's own would cost a third of the run's allocations.
  char directory[PATH_MAX];
  if (::getcwd(directory, sizeof directory) == nullptr) {
    return Error::fromErrno("cannot determine the working directory", errno);
  }
  return std::string(directory);
}

}  // namespace

Result<std::string> PathResolver::expandPath(std::string_view path) {
  std::string expanded(path);
  if (!path.empty() && path[0] == '~') {
    Result<std::string> homeDir = homeDirectory();
    if (!homeDir.ok()) {
      return Error::wrap("could not get user home directory", std::move(homeDir).takeError());
    }
    expanded = joinPath(homeDir.value(), path.substr(1));
  }
  if (!expanded.empty() && expanded[0] == '/') {
    return expanded;
  }

  if (exeDir_.empty()) {
    std::string exeDir = directoryOf(invocationPath_);
    if (exeDir[0] != '/') {
      Result<std::string> workingDir = workingDirectory();
      if (!workingDir.ok()) {
        return Error::wrap("could not get executable directory", std::move(workingDir).takeError());
      }
      exeDir = joinPath(workingDir.value(), exeDir);
    }
    exeDir_ = std::move(exeDir);
  }
  return joinPath(exeDir_, expanded);
}

}  // namespace kbrotate
