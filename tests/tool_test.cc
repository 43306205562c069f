/*
 * Builds a fresh directory tree for each test, describes how to start the tool in it, and offers
 * two ways to see whether the configuration was written: its modification time and its inotify
 * events. Both need a starting point before the tool runs: ageConfig() sets the time that
 * expectConfigUntouched() compares, and a ChangeEvents reports only what happens after its
 * construction.
 */
#include "tool_test.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace kbrotate::test {

ToolTest::ToolTest() {
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "elsewhere");
  writeFile(layouts, firstLayouts);
  writeFile(config, firstConfig);
  ::chmod(config.c_str(), 0640);
}

Invocation ToolTest::tool(std::vector<std::string> args) const {
  Invocation invocation;
  invocation.argv0 = dir / "bin/tool";
  invocation.args = std::move(args);
  invocation.env = {"HOME=" + dir.path()};
  invocation.cwd = dir / "elsewhere";
  return invocation;
}

Invocation ToolTest::wrapped(std::vector<std::string> wrapper, std::vector<std::string> args) const {
  // Inserted at the front, so the caller's own arguments follow the two file options.
  args.insert(args.begin(), {"-c", config, "-l", layouts});
  Invocation invocation = tool(std::move(args));
  invocation.wrapper = std::move(wrapper);
  return invocation;
}

void ToolTest::ageConfig() const {
  // Access and modification time, in whole seconds; the later check compares the seconds alone.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, config.c_str(), times, 0), 0);
}

void ToolTest::expectConfigUntouched() const { EXPECT_EQ(statOf(config).st_mtim.tv_sec, 1000000000); }

// Non-blocking, so that take() returns once the queue is empty instead of waiting for another
// event.
ChangeEvents::ChangeEvents(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  EXPECT_GE(fd_, 0);
  EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0) << path;
}

ChangeEvents::~ChangeEvents() { ::close(fd_); }

std::uint32_t ChangeEvents::take() const {
  std::uint32_t seen = 0;
  alignas(inotify_event) char buffer[4096];
  for (ssize_t got = 0; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      seen |= event->mask;
      // Records vary in length: the header is followed by `len` bytes of name, none when the
      // watched path is a file.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return seen;
}

// A symbolic link is described itself, not its target; after a failure the result is all zeros.
struct stat statOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string configWith(const std::string& layout, std::size_t fillerLines) {
  std::string text = "# look and feel\n";
  // With fillerLines = 2 the last setting is "setting_1 = value 7" and the whole text has 8 lines:
  // 1 + 2 + 3 + 2.
  for (std::size_t i = 0; i < fillerLines; ++i) {
    text += "setting_" + std::to_string(i) + " = value " + std::to_string(i * 7) + "\n";
  }
  text += "input {\n    kb_layout = " + layout + "\n}\n";
  for (std::size_t i = 0; i < fillerLines; ++i) {
    text += "bind = SUPER, " + std::to_string(i) + ", exec, command_" + std::to_string(i) + "\n";
  }
  return text;
}

std::string straceOrSkip() {
  const std::string strace = "/usr/bin/strace";
#ifdef KBROTATE_TRACEABLE
  return ::access(strace.c_str(), X_OK) == 0 && procMounted() ? strace : std::string();
#else
  return {};
#endif
}

}  // namespace kbrotate::test
