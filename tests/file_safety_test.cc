// What the configuration file goes through while the real tool rewrites it:
// as a program that rereads it at every change sees it, under signals and
// under failures injected into the tool's system calls.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace kbrotate {
namespace {

using testing::PrintTo;

using testing::Invocation;
using testing::Outcome;
using testing::readFile;
using testing::runTool;
using testing::TempDir;
using testing::writeFile;

// A configuration with one target line, set in enough other lines that a
// write of it is more than one page.
std::string configWith(const std::string& layout, std::size_t fillerLines = 200) {
  std::string text = "# look and feel\n";
  for (std::size_t i = 0; i < fillerLines; ++i) {
    text += "setting_" + std::to_string(i) + " = value " + std::to_string(i * 7) + "\n";
  }
  text += "input {\n    kb_layout = " + layout + "\n}\n";
  for (std::size_t i = 0; i < fillerLines; ++i) {
    text += "bind = SUPER, " + std::to_string(i) + ", exec, command_" + std::to_string(i) + "\n";
  }
  return text;
}

// strace, when the tool can run under it and make only its own calls: the
// dynamic loader and a sanitizer's run-time make calls of their own (and the
// latter refuses to be traced), so only a static, plain build qualifies.
std::string straceOrSkip() {
  const std::string strace = "/usr/bin/strace";
#ifdef KBROTATE_TRACEABLE
  return ::access(strace.c_str(), X_OK) == 0 && testing::procMounted() ? strace : std::string();
#else
  return {};
#endif
}

class FileSafetyTest : public ::testing::Test {
 protected:
  [[nodiscard]] Invocation tool(std::vector<std::string> args = {}) const {
    args.insert(args.begin(), {"-c", config, "-l", layouts});
    Invocation invocation;
    invocation.argv0 = dir / "tool";
    invocation.args = std::move(args);
    invocation.cwd = dir.path();
    return invocation;
  }

  TempDir dir;
  const std::string config = dir / "inputs.conf";
  const std::string layouts = dir / "kb_layouts.txt";
};

// A program that rereads the file at every change, as the compositor does.
// Every state it reads during switches that keep, grow and shrink the file
// must be one it can apply.
TEST_F(FileSafetyTest, AWatcherOnlyEverReadsWholeStates) {
  // us -> colemak grows, colemak -> de shrinks, de -> us keeps the length.
  writeFile(layouts, "us\ncolemak\nde\n");
  writeFile(config, configWith("us"));
  std::set<std::string> whole = {configWith("us"), configWith("colemak"), configWith("de"),
                                 configWith("de") + std::string(5, '\n')};

  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, config.c_str(), IN_MODIFY), 0);
  std::atomic<bool> done{false};
  std::atomic<bool> busy{false};
  std::vector<std::string> seen;
  std::thread watcher([&] {
    alignas(inotify_event) char events[4096];
    pollfd ready{watch, POLLIN, 0};
    while (!done) {
      if (::poll(&ready, 1, 5) == 1) {
        busy = true;
        if (::read(watch, events, sizeof events) > 0) {
          seen.push_back(readFile(config));
        }
        busy = false;
      }
    }
  });
  // Each switch starts once the watcher has read what the one before left:
  // what is checked is the state after each call. A reader that reads while
  // a write is still going on can see it half done, as with any write in
  // place; it then gets the write's own event and reads again.
  auto watcherCaughtUp = [&] {
    int pending = 0;
    return ::ioctl(watch, FIONREAD, &pending) == 0 && pending == 0 && !busy;
  };

  constexpr int switches = 150;
  for (int i = 0; i < switches; ++i) {
    const Outcome run = runTool(tool());
    ASSERT_EQ(run.status, 0) << run.out;
    while (!watcherCaughtUp()) {
      ::usleep(200);
    }
  }
  done = true;
  watcher.join();
  ::close(watch);

  ASSERT_FALSE(seen.empty());
  for (const std::string& state : seen) {
    ASSERT_TRUE(whole.contains(state)) << "a watcher read a broken file of " << state.size() << " bytes";
  }
}

// SIGTERM and SIGINT at any moment of a switch of a large file: the switch
// happens whole or not at all.
TEST_F(FileSafetyTest, ATermOrInterruptNeverLeavesAMix) {
  writeFile(layouts, "us\ncolemak\n");
  const std::string previous = configWith("us", 150000);  // about 10 MiB
  const std::string next = configWith("colemak", 150000);
  std::mt19937 random(8);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same delays every run
  std::uniform_int_distribution<int> delay(0, 20000);
  int whole = 0;
  for (int trial = 0; trial < 16; ++trial) {
    writeFile(config, previous);
    testing::Process process(tool());
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(process.pid(), trial % 2 == 0 ? SIGTERM : SIGINT);
    const Outcome outcome = process.finish();
    const std::string after = readFile(config);
    ASSERT_TRUE(after == previous || after == next) << "trial " << trial << ", status " << outcome.status;
    whole += after == next ? 1 : 0;
  }
  RecordProperty("switched", whole);
}

// The pid of the tool started by `parent`, once it runs. strace starts
// helpers of its own first.
pid_t toolUnder(pid_t parent) {
  const std::string tool = std::filesystem::path(testing::builtTool).filename().string();
  for (;;) {
    const std::string children =
        readFile("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    if (!children.empty()) {
      const std::string child = children.substr(0, children.find(' '));
      if (readFile("/proc/" + child + "/comm") == tool + "\n") {
        return static_cast<pid_t>(std::stol(child));
      }
    }
    ::usleep(1000);
  }
}

// A signal that arrives right after the write of a shrinking switch, held
// there by strace, before the flush and the cut: one that can be held waits
// until the file is whole; SIGKILL, which cannot, leaves the new content
// followed by line feeds.
TEST_F(FileSafetyTest, ASignalAfterTheWriteFindsAWholeFile) {
  const std::string strace = straceOrSkip();
  if (strace.empty()) {
    GTEST_SKIP() << "strace is not installed, /proc is not mounted, or the tool is not a static, plain build";
  }
  writeFile(layouts, "colemak\nus\n");
  const std::string previous = configWith("colemak", 20);  // about one page
  const std::string next = configWith("us", 20);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    writeFile(config, previous);
    Invocation run = tool();
    run.wrapper = {strace, "-qq", "-o", "/dev/null", "-e", "inject=pwrite64:delay_exit=300000"};
    testing::Process process(run);
    const pid_t traced = toolUnder(process.pid());
    while (readFile(config) == previous) {
      ::usleep(1000);
    }
    ::kill(traced, signal);
    const Outcome outcome = process.finish();
    EXPECT_EQ(outcome.status, 128 + signal) << strsignal(signal);
    const std::string after = readFile(config);
    if (signal == SIGKILL) {
      EXPECT_EQ(after, next + std::string(5, '\n'));
    } else {
      EXPECT_EQ(after, next) << strsignal(signal);
    }
  }
}

TEST_F(FileSafetyTest, APipeAsTheConfigurationFailsAtOnce) {
  writeFile(layouts, "us\nde\n");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Outcome named = testing::Process(tool({"-c", fifo})).finish(std::chrono::seconds(10));  // the last -c counts
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out,
            "Error cycling keyboard layout: open " + fifo + ": a pipe or socket cannot be rewritten in place\n");

  if (!testing::procMounted()) {
    return;  // /dev/stdin leads through /proc
  }
  Invocation fromStdin = tool({"-c", "/dev/stdin"});
  fromStdin.input = "kb_layout = us\n";
  const Outcome piped = testing::Process(fromStdin).finish(std::chrono::seconds(10));
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out,
            "Error cycling keyboard layout: open /dev/stdin: a pipe or socket cannot be rewritten in place\n");
}

TEST_F(FileSafetyTest, APipeAsTheLayoutListIsReadToItsEnd) {
  if (!testing::procMounted()) {
    GTEST_SKIP() << "/dev/stdin leads through /proc, which is not mounted";
  }
  writeFile(config, "kb_layout = us\n");
  // More than fits in a pipe, and more than the buffer holds before it is
  // moved to memory of its own: every byte of it must arrive.
  std::string list = "us\nde\n";
  while (list.size() < (std::size_t{5} << 20)) {
    list += "filler-" + std::to_string(list.size()) + "\n";
  }
  Invocation run = tool({"-l", "/dev/stdin"});
  run.input = list;
  const Outcome outcome = runTool(run);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(readFile(config), "kb_layout = de\n");
}

// A memory file that may grow but not shrink: the cut of a shrinking switch
// fails for real, and the previous content is put back.
TEST_F(FileSafetyTest, AFailedCutPutsThePreviousContentBack) {
  if (!testing::procMounted()) {
    GTEST_SKIP() << "a memory file is reached through /proc, which is not mounted";
  }
  writeFile(layouts, "colemak\nus\n");
  const int memory = ::memfd_create("inputs.conf", MFD_ALLOW_SEALING);
  ASSERT_GE(memory, 0);
  const std::string previous = configWith("colemak");
  ASSERT_EQ(::write(memory, previous.data(), previous.size()), static_cast<ssize_t>(previous.size()));
  ASSERT_EQ(::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  const std::string path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(memory);
  const Outcome outcome = runTool(tool({"-c", path}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: write " + path +
                             ": Operation not permitted (the file keeps its previous content)\n");
  EXPECT_EQ(readFile(path), previous);
  ::close(memory);
}

// A switch from one layout to another, in a file of `filler` lines around it.
struct Switch {
  const char* name;
  std::string from;
  std::string to;
  std::size_t filler;
};

class InjectedFailureTest : public FileSafetyTest, public ::testing::WithParamInterface<Switch> {};

// Each system call the tool makes, failed in turn by strace at every one of
// its calls in the run: the file ends old or new, and the exit status says
// which.
TEST_P(InjectedFailureTest, LeavesOldOrNewAndSaysWhich) {
  const std::string strace = straceOrSkip();
  if (strace.empty()) {
    GTEST_SKIP() << "strace is not installed, /proc is not mounted, or the tool is not a static, plain build";
  }
  // The calls and the errors they can really give here.
  const std::vector<std::pair<std::string, std::vector<std::string>>> injections = {{"openat", {"EACCES"}},
                                                                                    {"newfstatat", {"EIO"}},
                                                                                    {"flock", {"ENOLCK", "EINTR"}},
                                                                                    {"read", {"EIO", "EINTR"}},
                                                                                    {"pwrite64", {"ENOSPC", "EINTR"}},
                                                                                    {"fdatasync", {"EIO"}},
                                                                                    {"ftruncate", {"EIO"}},
                                                                                    {"mmap", {"ENOMEM"}},
                                                                                    {"brk", {"ENOMEM"}},
                                                                                    {"rt_sigprocmask", {"EINVAL"}},
                                                                                    {"rt_sigaction", {"EINVAL"}}};
  const std::string trace = dir / "trace";
  {
    const Switch& s = GetParam();
    writeFile(layouts, s.from + "\n" + s.to + "\n");
    const std::string previous = configWith(s.from, s.filler);
    const std::string next = configWith(s.to, s.filler);

    // A plain run, traced, tells how often the tool makes each call.
    writeFile(config, previous);
    Invocation plain = tool();
    plain.wrapper = {strace, "-qq", "-o", trace};
    ASSERT_EQ(runTool(plain).status, 0);
    ASSERT_EQ(readFile(config), next) << "the tool under strace does not switch the file";
    const std::string calls = "\n" + readFile(trace);

    for (const auto& [call, errnums] : injections) {
      int made = 0;
      for (std::size_t at = calls.find("\n" + call + "("); at != std::string::npos;
           at = calls.find("\n" + call + "(", at + 1)) {
        ++made;
      }
      for (const std::string& errnum : errnums) {
        // A large file takes many reads of one line window each: the first
        // few and the last stand for them all.
        for (int when = 1; when <= made; when = when < 4 || when == made ? when + 1 : made) {
          writeFile(config, previous);
          Invocation run = tool();
          std::string injection = "inject=";
          injection.append(call).append(":error=").append(errnum).append(":when=").append(std::to_string(when));
          run.wrapper = {strace, "-qq", "-o", "/dev/null", "-e", injection};
          const Outcome outcome = runTool(run);
          const std::string after = readFile(config);
          std::string what = injection;
          what.append(", ").append(s.name).append(": status ").append(std::to_string(outcome.status));
          what.append(", ").append(outcome.out);
          ASSERT_TRUE(after == previous || after == next) << what;
          if (outcome.status == 0) {
            EXPECT_EQ(after, next) << what;
            EXPECT_EQ(outcome.out, "") << what;
          } else if (outcome.status > 128) {
            // The C library's start-up and its first heap allocation end the
            // process when brk fails, before the tool has read anything.
            EXPECT_EQ(call, "brk") << what;
            EXPECT_EQ(after, previous) << what;
          } else {
            EXPECT_EQ(outcome.status, 1) << what;
            EXPECT_EQ(after, previous) << what;
            EXPECT_NE(outcome.out, "") << what;
          }
        }
      }
    }
  }
}

// Switches that shrink, grow and keep the length of a small file, and one
// that keeps the length of a file large enough for memory of its own.
INSTANTIATE_TEST_SUITE_P(Switches, InjectedFailureTest,
                         ::testing::Values(Switch{"shrinking", "colemak", "us", 100},
                                           Switch{"growing", "us", "colemak", 100},
                                           Switch{"same_length", "us", "de", 100},
                                           Switch{"same_length_in_a_mapped_file", "us", "de", 80000}),
                         testing::CaseName());

}  // namespace
}  // namespace kbrotate
