// The fixture of the tests that run the built tool: an installed tool with
// its two files beside it, run from another directory.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tool_process.h"

namespace kbrotate::test {

// The tool as DIR/bin/tool with DIR/bin/inputs.conf and DIR/bin/kb_layouts.txt
// beside it, started from DIR/elsewhere with HOME=DIR: without options it
// switches `config` by `layouts`, found through its invocation path.
class ToolTest : public ::testing::Test {
 protected:
  ToolTest();

  // Starting the tool with `args`.
  [[nodiscard]] Invocation tool(std::vector<std::string> args = {}) const;

  // Starting the tool under `wrapper` (strace, say), which names it by its
  // build path: the two files are then given with -c and -l before `args`.
  [[nodiscard]] Invocation wrapped(std::vector<std::string> wrapper, std::vector<std::string> args = {}) const;

  // Makes the configuration file look old, so that a write would show.
  void ageConfig() const;
  // Checks that the configuration file was not written since ageConfig().
  void expectConfigUntouched() const;

  TempDir dir;
  const std::string config = dir / "bin/inputs.conf";
  const std::string layouts = dir / "bin/kb_layouts.txt";
  // What SetUp puts in the two files.
  static constexpr const char* firstConfig = "a = 1\n    kb_layout = us\nb = 2\n";
  static constexpr const char* firstLayouts = "us\nde\n";
};

// The change events raised on a file from now on, IN_MODIFY and
// IN_CLOSE_WRITE: what makes a program that watches the file reload it.
class ChangeEvents {
 public:
  explicit ChangeEvents(const std::string& path);
  ~ChangeEvents();
  ChangeEvents(const ChangeEvents&) = delete;
  ChangeEvents& operator=(const ChangeEvents&) = delete;

  // The events seen since the last call, or since the start, or'ed together.
  [[nodiscard]] std::uint32_t take() const;

 private:
  int fd_;
};

// lstat(2) of `path`, failing the test when it fails.
struct stat statOf(const std::string& path);

// A configuration with one target line naming `layout`, set in 2 x
// `fillerLines` other lines (200 make a write of it more than one page).
std::string configWith(const std::string& layout, std::size_t fillerLines = 200);

// strace, when the tool can run under it and make only its own calls: the
// dynamic loader and a sanitizer's run-time make calls of their own (and the
// latter refuses to be traced), so only a static, plain build qualifies. ""
// otherwise.
std::string straceOrSkip();

}  // namespace kbrotate::test
