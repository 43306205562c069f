// The suite stops what it starts: a started process never outlives the
// Process that owns it, nor the test process itself.
#include "tool_process.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace kbrotate {
namespace {

using namespace std::chrono_literals;

// A process that outlives anything but SIGKILL: it ignores the signals a
// polite stop sends, as a tool that holds its signals does.
test::Invocation stubborn() {
  test::Invocation invocation;
  invocation.binary = "/bin/sh";
  invocation.argv0 = "sh";
  invocation.args = {"-c", "trap '' TERM INT HUP; while :; do sleep 1; done"};
  return invocation;
}

// Whether `pid` has ended: gone, or a zombie nobody reaped yet.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) {
    return true;
  }
  const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t state = stat.rfind(')');
  return stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0);
}

bool endsWithin(pid_t pid, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!ended(pid)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ProcessTest, GoingKillsAProcessThatIsStillRunning) {
  if (!test::procMounted()) {
    GTEST_SKIP() << "the processes are watched through /proc, which is not mounted";
  }
  pid_t pid = -1;
  {
    const test::Process process(stubborn());
    pid = process.pid();
    std::this_thread::sleep_for(50ms);  // the loop has started its first sleep
  }
  // Killed and reaped by the Process itself: gone at once.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A test process killed by a time-out runs no destructor: the kernel ends
// the child all the same.
TEST(ProcessTest, TheChildDiesWithTheTestProcess) {
  if (!test::procMounted()) {
    GTEST_SKIP() << "the processes are watched through /proc, which is not mounted";
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t testProcess = ::fork();
  ASSERT_GE(testProcess, 0);
  if (testProcess == 0) {
    ::close(ends[0]);
    const test::Process process(stubborn());
    const pid_t child = process.pid();
    static_cast<void>(::write(ends[1], &child, sizeof child));
    ::pause();  // until killed
    ::_exit(0);
  }
  ::close(ends[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(ends[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(ends[0]);
  ASSERT_FALSE(ended(child));
  ::kill(testProcess, SIGKILL);
  ASSERT_EQ(::waitpid(testProcess, nullptr, 0), testProcess);
  EXPECT_TRUE(endsWithin(child, 5000ms));
  // The killed test process could not remove the files that took its
  // child's output.
  const std::string prefix = "kbrotate-output-" + std::to_string(testProcess) + "-";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (entry.path().filename().string().starts_with(prefix)) {
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

// The child starts as a key binding starts the tool, whatever signals the
// test program ignores or blocks (nohup, trap '' INT, a script's background
// job): each signal at its default, none blocked.
TEST(ProcessTest, TheChildStartsWithEverySignalAtItsDefault) {
  if (!test::procMounted()) {
    GTEST_SKIP() << "the child reads its signal state from /proc, which is not mounted";
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousInt = {};
  struct sigaction previousHup = {};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &previousInt), 0);
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previousHup), 0);
  sigset_t blocked;
  sigset_t previousMask;
  ::sigemptyset(&blocked);
  ::sigaddset(&blocked, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

  test::Invocation invocation;
  invocation.binary = "/bin/grep";
  invocation.argv0 = "grep";
  invocation.args = {"-E", "^Sig(Ign|Blk):", "/proc/self/status"};
  const test::Outcome outcome = test::runTool(invocation);

  ::sigaction(SIGINT, &previousInt, nullptr);
  ::sigaction(SIGHUP, &previousHup, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  EXPECT_EQ(outcome.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

}  // namespace
}  // namespace kbrotate
