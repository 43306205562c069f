// A temporary directory for one test, and whole-file reads and writes in it.
#pragma once

#include <string>
#include <string_view>

namespace kbrotate::test {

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

// Replaces the content of the file at `path`, creating it when missing.
void writeFile(const std::string& path, std::string_view content);
// The content of the file at `path`; "" when it cannot be read.
std::string readFile(const std::string& path);

// Whether /proc is mounted, which tests that reach a pipe or a memory file by
// a path (/proc/self/fd/N, /dev/stdin) need; a bare chroot may lack it.
bool procMounted();

}  // namespace kbrotate::test
