#include "cli/path_resolver.h"

#include <cerrno>
#include <climits>

#include "base/lexical_path.h"

namespace kbrotate {
namespace {

Result<std::string> homeDirectory(System& system) {
  const char* homeDir = system.getenv("HOME");
  if (homeDir == nullptr || *homeDir == '\0') {
    return Error("$HOME is not defined");
  }
  return std::string(homeDir);
}

Result<std::string> workingDirectory(System& system) {
  // A buffer of getcwd's own would cost a third of the run's allocations.
  char directory[PATH_MAX];
  if (system.getcwd(directory, sizeof directory) == nullptr) {
    return Error::fromErrno("cannot determine the working directory", errno);
  }
  return std::string(directory);
}

}  // namespace

Result<std::string> PathResolver::expandPath(std::string_view path) {
  std::string expanded(path);
  if (!path.empty() && path[0] == '~') {
    TRY_ASSIGN(const std::string homeDir, homeDirectory(system_),
               [](Error cause) { return Error::wrap("could not get user home directory", std::move(cause)); });
    expanded = joinPath(homeDir, path.substr(1));
  }
  if (!expanded.empty() && expanded[0] == '/') {
    return expanded;
  }

  if (exeDir_.empty()) {
    std::string exeDir = directoryOf(invocationPath_);
    if (exeDir[0] != '/') {
      TRY_ASSIGN(const std::string workingDir, workingDirectory(system_),
                 [](Error cause) { return Error::wrap("could not get executable directory", std::move(cause)); });
      exeDir = joinPath(workingDir, exeDir);
    }
    exeDir_ = std::move(exeDir);
  }
  return joinPath(exeDir_, expanded);
}

}  // namespace kbrotate
