#include "base/lexical_path.h"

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
  // Whether the byte at `index` is `c`; false at the end, which the bound
  // makes plain instead of leaving it to the string's terminator.
  auto holds = [&](std::size_t index, char c) { return index < size && path[index] == c; };
  for (std::size_t read = written; read < size;) {
    if (path[read] == '/' || (path[read] == '.' && elementEndsAt(read + 1))) {
      ++read;
    } else if (path[read] == '.' && holds(read + 1, '.') && elementEndsAt(read + 2)) {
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
  std::string joined(first);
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

}  // namespace kbrotate
