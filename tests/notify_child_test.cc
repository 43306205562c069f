// The processes kbrotate-notify runs: a run in a forked child, read through
// a pipe and held to a deadline; a program it starts; and notify-send and
// logger, held to theirs.
#include "notify/child.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace kbrotate::notify {
namespace {

using std::chrono::milliseconds;

TEST(SignalNameTest, NamesTheSignalsThatEndARun) {
  EXPECT_EQ(signalName(SIGSEGV), "SIGSEGV");
  EXPECT_EQ(signalName(SIGABRT), "SIGABRT");
  EXPECT_EQ(signalName(SIGXFSZ), "SIGXFSZ");
  EXPECT_EQ(signalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(signalName(SIGSYS), "SIGSYS");
  EXPECT_EQ(signalName(99), "signal 99");
}

TEST(RunInChildTest, HandsBackTheStatusAndBothStreams) {
  const Outcome outcome = runInChild(
      "the run",
      [] {
        static_cast<void>(::write(STDOUT_FILENO, "out\n", 4));
        static_cast<void>(::write(STDERR_FILENO, "err\n", 4));
        return 3;
      },
      milliseconds(10000));
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.output, "out\nerr\n");
}

// The child's run never touches this process: what it changes stays there.
TEST(RunInChildTest, RunsApartFromThisProcess) {
  static int touched = 0;
  const Outcome outcome = runInChild(
      "the run",
      [] {
        touched = 1;
        return 0;
      },
      milliseconds(10000));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(touched, 0);
}

TEST(RunInChildTest, ACrashIsItsSignalAndALineThatNamesIt) {
  const Outcome outcome = runInChild(
      "the run",
      [] {
        static_cast<void>(::write(STDOUT_FILENO, "last words\n", 11));
        static_cast<void>(std::signal(SIGSEGV, SIG_DFL));
        static_cast<void>(::raise(SIGSEGV));
        return 0;
      },
      milliseconds(10000));
  EXPECT_EQ(outcome.status, 128 + SIGSEGV);
  EXPECT_EQ(outcome.output, "kbrotate-notify: the run was killed by SIGSEGV\nlast words\n");
}

// A child that ends while a process it started still holds its output
// open (a close that failed would leave this one holding it) is seen to
// end.
TEST(RunInChildTest, EndsWithTheChildWhateverHoldsItsOutput) {
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = runInChild(
      "the run",
      [] {
        if (::fork() == 0) {
          ::sleep(15);
          ::_exit(0);
        }
        static_cast<void>(::write(STDOUT_FILENO, "done\n", 5));
        return 2;
      },
      milliseconds(20000));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.output, "done\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A wait that fails (the kernel reaps children itself where SIGCHLD is
// ignored, which kbrotate-notify's start undoes) leaves the child's status
// unknown: a failure, and a line that says so.
TEST(RunInChildTest, AFailedWaitIsAFailure) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  const Outcome outcome = runInChild(
      "the run", [] { return 0; }, milliseconds(10000));
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.output, "kbrotate-notify: wait: No child processes\n");
}

// Output past maxOutput is read and thrown away: the child is not left
// blocked on a full pipe.
TEST(RunInChildTest, KeepsTheFirstOfALongOutput) {
  const Outcome outcome = runInChild(
      "the run",
      [] {
        const std::string block(4096, 'x');
        for (int i = 0; i < 64; ++i) {
          static_cast<void>(::write(STDOUT_FILENO, block.data(), block.size()));
        }
        return 0;
      },
      milliseconds(10000));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, std::string(maxOutput, 'x'));
}

// Where a child that gets SIGTERM leaves its mark.
std::string termMark;

void markTerm(int /*signal*/) {
  static_cast<void>(::close(::open(termMark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  ::_exit(0);
}

// A child still running at its deadline is sent SIGTERM first, which the
// tool holds off until its file is whole; one that ignores it, SIGKILL a
// second later. Either way the run ends with status 1 and a line that says
// so.
TEST(RunInChildTest, ARunPastItsDeadlineIsStopped) {
  termMark = ::testing::TempDir() + "kbrotate-term-" + std::to_string(::getpid());
  for (const bool ignoresTerm : {false, true}) {
    ::unlink(termMark.c_str());
    const Outcome outcome = runInChild(
        "the run",
        [ignoresTerm] {
          static_cast<void>(std::signal(SIGTERM, ignoresTerm ? SIG_IGN : markTerm));
          static_cast<void>(::write(STDOUT_FILENO, "started\n", 8));
          ::sleep(30);
          return 0;
        },
        milliseconds(1000));
    EXPECT_EQ(outcome.status, 1) << ignoresTerm;
    EXPECT_EQ(outcome.output, "kbrotate-notify: the run did not end within 1 s and was stopped\nstarted\n")
        << ignoresTerm;
    EXPECT_EQ(::access(termMark.c_str(), F_OK) == 0, !ignoresTerm) << ignoresTerm;
  }
  ::unlink(termMark.c_str());
}

TEST(RunProgramTest, HandsBackItsStatusAndOutput) {
  const Outcome outcome = runProgram("sh", {"sh", "-c", "echo out; echo err >&2; exit 4"});
  EXPECT_TRUE(outcome.found);
  EXPECT_EQ(outcome.status, 4);
  EXPECT_EQ(outcome.output, "out\nerr\n");
  const Outcome missing = runProgram("kbrotate-no-such-program", {"kbrotate-no-such-program"});
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.status, 127);
  EXPECT_EQ(missing.output, "");
  // One that is there but cannot be started is found, and says why.
  const test::TempDir dir;
  const std::string plain = dir / "plain";
  test::writeFile(plain, "#!/bin/sh\n");
  const Outcome refused = runProgram(plain, {plain});
  EXPECT_TRUE(refused.found);
  EXPECT_EQ(refused.status, 126);
  EXPECT_EQ(refused.output, "kbrotate-notify: start " + plain + ": Permission denied\n");
}

// A program started by a process that ignores SIGXFSZ gets it at its
// default, as a program started from a shell would.
TEST(RunProgramTest, StartsAProgramWithSigxfszAtItsDefault) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  const Outcome outcome = runProgram("sh", {"sh", "-c", "grep '^SigIgn' /proc/self/status"});
  ::sigaction(SIGXFSZ, &previous, nullptr);
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  const unsigned long ignored = std::strtoul(outcome.output.substr(outcome.output.find('\t') + 1).c_str(), nullptr, 16);
  EXPECT_EQ(ignored & (1UL << (SIGXFSZ - 1)), 0UL) << outcome.output;
}

TEST(RunQuietlyTest, KillsAProgramThatRunsPastItsDeadline) {
  const auto start = std::chrono::steady_clock::now();
  runQuietly({"sleep", "30"}, milliseconds(100));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  runQuietly({"kbrotate-no-such-program"}, milliseconds(100));
}

}  // namespace
}  // namespace kbrotate::notify
