#include "cli/paths.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace kbrotate {

namespace {

// Cleans `path` where it stands: the clean path is never longer than what it
// has been read from, so it is written over the bytes already read.
void cleanInPlace(std::string& path) {
  if (path.empty()) {
    path.assign(1, '.');
    return;
  }
  const bool rooted = path[0] == '/';
  const std::size_t size = path.size();
  std::size_t written = rooted ? 1 : 0;
  // path[0, kept) is never taken back: the root, or leading ".." elements.
  std::size_t kept = written;
  auto elementEndsAt = [&](std::size_t index) { return index == size || path[index] == '/'; };
  for (std::size_t read = written; read < size;) {
    if (path[read] == '/' || (path[read] == '.' && elementEndsAt(read + 1))) {
      ++read;
    } else if (path[read] == '.' && path[read + 1] == '.' && elementEndsAt(read + 2)) {
      read += 2;
      if (written > kept) {
        --written;
        while (written > kept && path[written] != '/') {
          --written;
        }
      } else if (!rooted) {
        if (written > 0) {
          path[written++] = '/';
        }
        path[written++] = '.';
        path[written++] = '.';
        kept = written;
      }
    } else {
      if (written != (rooted ? 1 : 0)) {
        path[written++] = '/';
      }
      for (; read < size && path[read] != '/'; ++read) {
        path[written++] = path[read];
      }
    }
  }
  path.resize(written);
  if (path.empty()) {
    path.assign(1, '.');
  }
}

}  // namespace

std::string cleanPath(std::string_view path) {
  std::string clean(path);
  cleanInPlace(clean);
  return clean;
}

std::string joinPath(std::string_view first, std::string_view second) {
  std::string joined;
  joined.reserve(first.size() + 1 + second.size());
  joined.append(first);
  if (!first.empty() && !second.empty()) {
    joined.push_back('/');
  }
  joined.append(second);
  if (!joined.empty()) {
    cleanInPlace(joined);
  }
  return joined;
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
  // A buffer of getcwd's own would cost a third of the run's allocations.
  char directory[PATH_MAX];
  if (::getcwd(directory, sizeof directory) == nullptr) {
    return Error(std::string("cannot determine the working directory: ") + std::strerror(errno));
  }
  return std::string(directory);
}

}  // namespace

Result<std::string> PathResolver::expandPath(std::string_view path) {
  std::string expanded(path);
  if (!path.empty() && path[0] == '~') {
    Result<std::string> homeDir = homeDirectory();
    if (!homeDir.ok()) {
      return Error::wrap("could not get user home directory: ", std::move(homeDir).takeError());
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
        return Error::wrap("could not get executable directory: ", std::move(workingDir).takeError());
      }
      exeDir = joinPath(workingDir.value(), exeDir);
    }
    exeDir_ = std::move(exeDir);
  }
  return joinPath(exeDir_, expanded);
}

}  // namespace kbrotate
