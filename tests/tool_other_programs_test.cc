// What other programs see and do while the built tool runs: a watcher that
// rereads the file at every change, signals at any moment, other runs
// started together, and a lock held by someone else.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tool_test.h"

namespace kbrotate {
namespace {

using test::Invocation;
using test::Outcome;
using test::readFile;
using test::runTool;
using test::writeFile;

using test::configWith;
using OtherProgramsTest = test::ToolTest;

// A program that rereads the file at every change, as the compositor does
// (watch_states.c). Every state it reads during switches that keep, grow and
// shrink the file must be one it can apply: a whole content, or while the
// file shrinks the new content followed by line feeds. Each switch is
// followed by a moment of quiet, so that the watcher has read what it left
// before the next one starts.
TEST_F(OtherProgramsTest, AWatcherOnlyEverReadsWholeStates) {
  // us -> colemak grows, colemak -> de shrinks, de -> us keeps the length.
  writeFile(layouts, "us\ncolemak\nde\n");
  writeFile(config, configWith("us"));
  std::vector<std::string> watching = {KBROTATE_WATCH_STATES, "-p", "-q", "2", "-o", dir / "report", config, "150"};
  for (const char* layout : {"us", "colemak", "de"}) {
    const std::string whole = dir / layout;
    writeFile(whole, configWith(layout));
    watching.push_back(whole);
  }
  watching.emplace_back("--");
  const Outcome run = runTool(wrapped(watching));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string report = readFile(dir / "report");
  EXPECT_NE(report.find("exit 0: 150, exit 1: 0"), std::string::npos) << report;
  EXPECT_EQ(report.find("states read 0,"), std::string::npos) << report;
  EXPECT_NE(report.find(", broken 0\n"), std::string::npos) << report;
}

// SIGTERM and SIGINT at any moment of a switch of a large file: the switch
// happens whole or not at all.
TEST_F(OtherProgramsTest, ATermOrInterruptNeverLeavesAMix) {
  writeFile(layouts, "us\ncolemak\n");
  const std::string previous = configWith("us", 150000);  // about 10 MiB
  const std::string next = configWith("colemak", 150000);
  std::mt19937 random(8);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same delays every run
  std::uniform_int_distribution<int> delay(0, 20000);
  int whole = 0;
  for (int trial = 0; trial < 16; ++trial) {
    writeFile(config, previous);
    test::Process process(tool());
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
  const std::string tool = std::filesystem::path(test::builtTool).filename().string();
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
TEST_F(OtherProgramsTest, ASignalAfterTheWriteFindsAWholeFile) {
  const std::string strace = test::straceOrSkip();
  if (strace.empty()) {
    GTEST_SKIP() << "needs strace (Debian package strace), a mounted /proc and a static, plain build (the test preset)";
  }
  writeFile(layouts, "colemak\nus\n");
  const std::string previous = configWith("colemak", 20);  // about one page
  const std::string next = configWith("us", 20);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    writeFile(config, previous);
    test::Process process(wrapped({strace, "-qq", "-o", "/dev/null", "-e", "inject=pwrite64:delay_exit=300000"}));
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

TEST_F(OtherProgramsTest, ConcurrentRunsEachAdvanceOneStep) {
  const std::string cycle[] = {"a", "b", "c", "d", "e", "f", "g"};
  std::string list;
  for (const std::string& layout : cycle) {
    list += layout + "\n";
  }
  writeFile(layouts, list);
  std::string filler;
  for (int i = 0; i < 200; ++i) {
    filler += "setting_" + std::to_string(i) + " = " + std::string(static_cast<std::size_t>(i % 37), 'v') + "\n";
  }
  writeFile(config, filler + "kb_layout = a\n" + filler);

  constexpr int bursts = 6;
  constexpr int runsPerBurst = 16;
  int steps = 0;
  for (int burst = 0; burst < bursts; ++burst) {
    std::vector<test::Process> processes;
    processes.reserve(runsPerBurst);
    for (int i = 0; i < runsPerBurst; ++i) {
      processes.emplace_back(tool());
    }
    for (test::Process& process : processes) {
      const Outcome outcome = process.finish();
      EXPECT_EQ(outcome.status, 0) << outcome.out;
    }
    steps += runsPerBurst;
    const std::string expected = filler + "kb_layout = " + cycle[steps % 7] + "\n";
    ASSERT_EQ(readFile(config), expected + filler) << "burst " << burst;
  }
}

TEST_F(OtherProgramsTest, GivesUpOnALockHeldTooLong) {
  ageConfig();
  const int held = ::open(config.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const Outcome outcome = runTool(tool());
  ::close(held);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: another process holds a lock on " + config +
                             "; gave up after 5 s and changed nothing\n");
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = us\nb = 2\n");
  expectConfigUntouched();
  // It slept while it waited: a wait that spins burns most of the 5 s.
  EXPECT_LT(outcome.cpuTime, std::chrono::milliseconds(500))
      << "processor time spent waiting 5 s for the lock, in microseconds: " << outcome.cpuTime.count();
}

// The watcher of a configuration reloads it when it is closed after a write
// (IN_CLOSE_WRITE): a run that changes nothing must not cause that, a run
// that switches must.
TEST_F(OtherProgramsTest, OnlyASwitchLooksLikeASave) {
  test::ChangeEvents events(config);
  // A list of one layout, which would keep the file's, and a list without
  // the file's layout: each run fails, and nothing is written.
  for (const char* list : {"us\n", "de\nfr\n"}) {
    writeFile(layouts, list);
    const Outcome outcome = runTool(tool());
    EXPECT_EQ(outcome.status, 1) << list << outcome.out;
    EXPECT_EQ(events.take(), 0U) << list;
    EXPECT_EQ(readFile(config), firstConfig);
  }

  writeFile(layouts, firstLayouts);
  const Outcome outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  const std::uint32_t seen = events.take();
  EXPECT_NE(seen & IN_MODIFY, 0U);
  EXPECT_NE(seen & IN_CLOSE_WRITE, 0U);
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");
}

}  // namespace
}  // namespace kbrotate
