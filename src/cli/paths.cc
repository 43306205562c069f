#include "cli/paths.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kbrotate {

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> elements;
  std::size_t leadingParents = 0;  // ".." elements a relative path keeps
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view element = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (element.empty() || element == ".") {
      continue;
    }
    if (element == "..") {
      if (elements.size() > leadingParents) {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
        ++leadingParents;
      }
      continue;
    }
    elements.push_back(element);
  }

  std::string clean = rooted ? "/" : "";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) {
      clean.push_back('/');
    }
    clean.append(elements[i]);
  }
  return clean.empty() ? "." : clean;
}

std::string joinPath(std::string_view first, std::string_view second) {
  if (first.empty()) {
    return second.empty() ? std::string() : cleanPath(second);
  }
  if (second.empty()) {
    return cleanPath(first);
  }
  std::string joined(first);
  joined.push_back('/');
  joined.append(second);
  return cleanPath(joined);
}

std::string directoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return cleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

namespace {

Result<std::string> homeDirectory() {
  const char* homeDir = std::getenv("HOME");
  if (homeDir == nullptr || *homeDir == '\0') {
    return Error("$HOME is not defined");
  }
  return std::string(homeDir);
}

Result<std::string> workingDirectory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) {
    return Error(std::string("cannot determine the working directory: ") + std::strerror(errno));
  }
  return std::string(buffer);
}

}  // namespace

Result<std::string> expandPath(std::string_view path, std::string_view invocationPath) {
  std::string expanded(path);
  if (!path.empty() && path[0] == '~') {
    Result<std::string> homeDir = homeDirectory();
    if (!homeDir.ok()) {
      return Error::wrap("could not get user home directory: ", homeDir.error());
    }
    expanded = joinPath(homeDir.value(), path.substr(1));
  }
  if (!expanded.empty() && expanded[0] == '/') {
    return expanded;
  }

  std::string exeDir = directoryOf(invocationPath);
  if (exeDir[0] != '/') {
    Result<std::string> workingDir = workingDirectory();
    if (!workingDir.ok()) {
      return Error::wrap("could not get executable directory: ", workingDir.error());
    }
    exeDir = joinPath(workingDir.value(), exeDir);
  }
  return joinPath(exeDir, expanded);
}

}  // namespace kbrotate
