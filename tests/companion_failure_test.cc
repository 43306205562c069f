// Each system call of kbrotate-notify and kbrotate-sway-apply failing in
// turn, injected by strace at every one of its calls in a run: each run
// ends, with an honest status and the line that says why. kbrotate-notify
// runs the example's sway binding (a switch, then the hand-over to a
// stand-in for sway), so its failures include those of the two runs it
// makes in its children.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tool_test.h"

namespace kbrotate {
namespace {

using test::Invocation;
using test::Outcome;
using test::readFile;
using test::runTool;
using test::writeFile;

// The error each call is failed with, where EIO is not one it can give.
const std::map<std::string, std::string> errorOf = {
    {"openat", "EACCES"},   {"clone", "EAGAIN"},         {"clone3", "EAGAIN"},       {"pipe2", "EMFILE"},
    {"socket", "EMFILE"},   {"connect", "ECONNREFUSED"}, {"wait4", "ECHILD"},        {"brk", "ENOMEM"},
    {"mmap", "ENOMEM"},     {"munmap", "EINVAL"},        {"rt_sigaction", "EINVAL"}, {"rt_sigprocmask", "EINVAL"},
    {"prlimit64", "EPERM"}, {"setsockopt", "EINVAL"},    {"fcntl", "EBADF"},         {"dup2", "EBADF"},
    {"kill", "EPERM"},      {"readlink", "ENOENT"},      {"access", "EACCES"},       {"flock", "ENOLCK"},
    {"madvise", "EINVAL"},  {"sendto", "EPIPE"},         {"recvfrom", "ECONNRESET"}};
// Calls that a signal can interrupt, failed with EINTR too.
const std::vector<std::string> interruptible = {"read", "write", "poll", "wait4", "flock", "sendto", "recvfrom"};
// Calls that nothing can make fail once the program runs, or that strace
// needs to start it.
const std::vector<std::string> passedOver = {"execve", "exit_group", "exit", "rt_sigreturn"};

// The calls of a run traced with strace -f.
struct Calls {
  std::map<std::string, int> most;     // each call, with the most times one process made it
  std::map<std::string, int> startUp;  // how often the C library's start made it, before the program's first call
};

Calls callsOf(const std::string& trace) {
  std::map<std::string, std::map<std::string, int>> perProcess;
  Calls calls;
  std::string first;  // the process that was started
  bool started = false;
  for (std::size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1) {
    const std::string line = trace.substr(at, trace.find('\n', at) - at);
    // Each line starts with the pid, padded with spaces.
    const std::size_t space = line.find(' ');
    const std::size_t start = line.find_first_not_of(' ', space);
    const std::size_t open = line.find('(', start);
    if (space == std::string::npos || start == std::string::npos || open == std::string::npos) {
      continue;
    }
    const std::string process = line.substr(0, space);
    const std::string name = line.substr(start, open - start);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
        })) {
      continue;
    }
    first = first.empty() ? process : first;
    // Each program's first call of its own ignores SIGXFSZ (startProgram).
    started = started || line.find("rt_sigaction(SIGXFSZ") != std::string::npos;
    if (!started && process == first) {
      ++calls.startUp[name];
    }
    ++perProcess[name][process];
  }
  for (const auto& [name, counts] : perProcess) {
    for (const auto& [process, count] : counts) {
      calls.most[name] = std::max(calls.most[name], count);
    }
  }
  return calls;
}

std::size_t linesOf(const std::string& output) {
  return static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
}

class CompanionFailureTest : public test::ToolTest {
 protected:
  CompanionFailureTest() {
    writeFile(swayConfig, "input type:keyboard xkb_layout de\n");
    Invocation sway;
    sway.binary = KBROTATE_FAKE_SWAY;
    sway.argv0 = sway.binary;
    sway.args = {socket, sent, dir / "answer"};
    fakeSway_.emplace(sway);
    for (int i = 0; i < 500 && !accepts(socket); ++i) {
      ::usleep(10000);
    }
  }

  // Whether a connection to the socket at `path` is taken (the stand-in has
  // bound it and listens).
  static bool accepts(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the socket API takes the generic address type.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
  }

  // Runs `program` with `args` under strace with `injection` (one or more,
  // separated by spaces; "" for none, the trace then going to `trace`), in the
  // processes it makes too unless `alone`.
  [[nodiscard]] Outcome traced(const std::string& program, std::vector<std::string> args, const std::string& injection,
                               const std::string& trace = "/dev/null", bool alone = false) const {
    Invocation run = tool(std::move(args));
    run.binary = program;
    run.env.push_back("SWAYSOCK=" + socket);
    run.env.emplace_back("PATH=/usr/bin:/bin");
    run.wrapper = {test::straceOrSkip(), "-qq", "-o", trace};
    if (!alone) {
      run.wrapper.insert(run.wrapper.begin() + 1, "-f");
    }
    for (std::size_t at = 0; at < injection.size();) {
      const std::size_t end = std::min(injection.find(' ', at), injection.size());
      run.wrapper.insert(run.wrapper.end(), {"-e", injection.substr(at, end - at)});
      at = end + 1;
    }
    return test::Process(run).finish(std::chrono::seconds(60));
  }

  // Fails each call of the plain run of `program` with `args` in turn, and
  // hands each outcome, with the injection, to `check`. A call of the C
  // library's start, before the program's first, may end the process the
  // library's way (status 127, or a signal, and none of the programs'
  // lines): it must then have done nothing.
  template <typename Check>
  void failEachCall(const std::string& program, const std::vector<std::string>& args, Check check) {
    writeFile(config, firstConfig);
    std::filesystem::remove(sent);
    ASSERT_EQ(traced(program, args, "", dir / "trace").status, 0);
    const Calls calls = callsOf(readFile(dir / "trace"));
    ASSERT_GT(calls.most.size(), 10U) << readFile(dir / "trace");
    for (const auto& [call, made] : calls.most) {
      if (std::find(passedOver.begin(), passedOver.end(), call) != passedOver.end()) {
        continue;
      }
      std::vector<std::string> errnums = {errorOf.contains(call) ? errorOf.at(call) : "EIO"};
      if (std::find(interruptible.begin(), interruptible.end(), call) != interruptible.end()) {
        errnums.emplace_back("EINTR");
      }
      for (const std::string& errnum : errnums) {
        for (int when = 1; when <= made; when = when < 4 || when == made ? when + 1 : made) {
          writeFile(config, firstConfig);
          std::filesystem::remove(sent);
          // A refused brk returns an address below the one asked for, as
          // the kernel's does; an error number would read as a break that
          // moved.
          const std::string injection =
              "inject=" + call + (call == "brk" ? ":retval=0" : ":error=" + errnum) + ":when=" + std::to_string(when);
          const Outcome outcome = traced(program, args, injection);
          const std::string what =
              injection + ": status " + std::to_string(outcome.status) + ", " + outcome.out + outcome.err;
          const std::string output = outcome.out + outcome.err;
          const bool ours = output.starts_with("kbrotate") || output.starts_with("Error");
          if (calls.startUp.contains(call) && when <= calls.startUp.at(call) && outcome.status != 0 && !ours) {
            EXPECT_EQ(readFile(config), firstConfig) << what;
            EXPECT_FALSE(std::filesystem::exists(sent)) << what;
            continue;
          }
          check(what, outcome);
        }
      }
    }
  }

  const std::string swayConfig = dir / "sway.conf";
  const std::string socket = dir / "sway.sock";
  const std::string sent = dir / "sent";
  static constexpr const char* switched = "a = 1\n    kb_layout = de\nb = 2\n";

 private:
  std::optional<test::Process> fakeSway_;
};

TEST_F(CompanionFailureTest, NotifyEndsHonestlyWhicheverCallFails) {
  if (test::straceOrSkip().empty()) {
    GTEST_SKIP() << "needs strace (Debian package strace), a mounted /proc and a static, plain build (the test preset)";
  }
  const std::vector<std::string> args = {"-c", config, "-l", layouts, "--then", "kbrotate-sway-apply", swayConfig};
  failEachCall(KBROTATE_NOTIFY, args, [&](const std::string& what, const Outcome& outcome) {
    const std::string after = readFile(config);
    const std::string output = outcome.out + outcome.err;
    ASSERT_TRUE(after == firstConfig || after == switched) << what;
    if (outcome.status == 0) {
      EXPECT_EQ(after, switched) << what;
      EXPECT_EQ(output, "") << what;
      EXPECT_TRUE(std::filesystem::exists(sent)) << what;
    } else {
      // The line that says why; after kbrotate-notify's own line (a crash
      // of a run, or its output that could not be read) what the run
      // printed before it: strace fails the call in every process that
      // makes it that often, so the run may have failed too.
      const bool own = output.starts_with("kbrotate-notify: ");
      EXPECT_GE(linesOf(output), 1U) << what;
      EXPECT_LE(linesOf(output), own ? 2U : 1U) << what;
      EXPECT_NE(output.front(), '\n') << what;
    }
  });
}

TEST_F(CompanionFailureTest, SwayApplyEndsHonestlyWhicheverCallFails) {
  if (test::straceOrSkip().empty()) {
    GTEST_SKIP() << "needs strace (Debian package strace), a mounted /proc and a static, plain build (the test preset)";
  }
  failEachCall(KBROTATE_SWAY_APPLY, {swayConfig}, [&](const std::string& what, const Outcome& outcome) {
    if (outcome.status == 0) {
      EXPECT_EQ(outcome.out + outcome.err, "") << what;
      EXPECT_TRUE(std::filesystem::exists(sent)) << what;
    } else {
      EXPECT_EQ(outcome.status, 1) << what;
      EXPECT_EQ(linesOf(outcome.out), 1U) << what;
      EXPECT_TRUE(outcome.out.starts_with("kbrotate-sway-apply: ")) << what;
    }
  });
}

// Memory that runs out in kbrotate-notify's own process: from each of its
// requests for memory after its start in turn (brk and mmap, both refused
// from then on, in it alone: the runs it makes get theirs), it ends with its
// own line and status 1, or, where only memory given back was refused, as
// it would have. Two arguments of 100 KB for the program after --then are
// more than the memory it holds from its start, so it asks for more to copy
// them, once the switch has been made.
TEST_F(CompanionFailureTest, NotifyEndsWithItsOwnLineWhenItsMemoryRunsOut) {
  if (test::straceOrSkip().empty()) {
    GTEST_SKIP() << "needs strace (Debian package strace), a mounted /proc and a static, plain build (the test preset)";
  }
  const std::string then = dir / "then";
  const std::string ran = dir / "ran";
  writeFile(then, "#!/bin/sh\n: >'" + ran + "'\n");
  std::filesystem::permissions(then, std::filesystem::perms::owner_all);
  const std::string big(100000, 'x');
  const std::vector<std::string> args = {"-c", config, "-l", layouts, "--then", then, big, big};
  writeFile(config, firstConfig);
  ASSERT_EQ(traced(KBROTATE_NOTIFY, args, "", dir / "trace", true).status, 0);
  ASSERT_TRUE(std::filesystem::exists(ran));
  const std::string trace = readFile(dir / "trace");
  std::vector<std::string> calls;
  bool started = false;  // whether the program made its first call of its own
  for (std::size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1) {
    const std::string call = trace.substr(at, trace.find('(', at) - at);
    started = started || trace.compare(at, 20, "rt_sigaction(SIGXFSZ") == 0;
    if (call == "brk" || call == "mmap") {
      calls.push_back(started ? call : "start " + call);
    }
  }

  const std::string own = "kbrotate-notify: Cannot allocate memory\n";
  const std::string notStarted = "kbrotate-notify: start " + then + ": Cannot allocate memory\n";
  bool seen = false;
  int brk = 0;
  int mmap = 0;
  for (const std::string& call : calls) {
    if (call.starts_with("start ")) {
      (call == "start brk" ? brk : mmap) += 1;
      continue;
    }
    writeFile(config, firstConfig);
    std::filesystem::remove(ran);
    const std::string injection = "inject=brk:retval=0:when=" + std::to_string(brk + 1) +
                                  "+ inject=mmap:error=ENOMEM:when=" + std::to_string(mmap + 1) + "+";
    (call == "brk" ? brk : mmap) += 1;
    const Outcome outcome = traced(KBROTATE_NOTIFY, args, injection, "/dev/null", true);
    const std::string what =
        injection + ": status " + std::to_string(outcome.status) + ", " + outcome.out + outcome.err;
    EXPECT_EQ(readFile(config), switched) << what;
    if (outcome.status == 0) {
      EXPECT_EQ(outcome.out + outcome.err, "") << what;
      EXPECT_TRUE(std::filesystem::exists(ran)) << what;
      continue;
    }
    // Its own line, or, where the program could not be started for want of
    // memory, the line that says so.
    EXPECT_TRUE((outcome.status == 1 && outcome.out.empty() && outcome.err == own) ||
                (outcome.status == 126 && outcome.out.empty() && outcome.err == notStarted))
        << what;
    EXPECT_FALSE(std::filesystem::exists(ran)) << what;
    seen = seen || outcome.err == own;
  }
  EXPECT_TRUE(seen) << "no run ended with kbrotate-notify's own line";
}

// The calls of the exchange with sway, each failed once: the line names the
// call and the socket. Interrupted, each is made again and the run goes
// through.
TEST_F(CompanionFailureTest, SwayApplyNamesTheCallOfTheExchangeThatFailed) {
  if (test::straceOrSkip().empty()) {
    GTEST_SKIP() << "needs strace (Debian package strace), a mounted /proc and a static, plain build (the test preset)";
  }
  const std::string failed = "kbrotate-sway-apply: sway did not apply " + swayConfig + ": ";
  const std::pair<std::string, std::string> rows[] = {
      {"socket:error=EMFILE", "socket " + socket + ": Too many open files"},
      {"setsockopt:error=ENOMEM", "connect " + socket + ": Cannot allocate memory"},
      {"connect:error=ECONNREFUSED", "connect " + socket + ": Connection refused"},
      {"poll:error=ENOMEM", "poll " + socket + ": Cannot allocate memory"},
      {"sendto:error=EPIPE", "write " + socket + ": Broken pipe"},
      {"recvfrom:error=ECONNRESET", "read " + socket + ": Connection reset by peer"},
  };
  for (const auto& [injection, line] : rows) {
    const Outcome outcome = traced(KBROTATE_SWAY_APPLY, {swayConfig}, "inject=" + injection + ":when=1");
    EXPECT_EQ(outcome.status, 1) << injection;
    EXPECT_EQ(outcome.out, failed + line + "\n") << injection;
  }
  for (const char* call : {"poll", "sendto", "recvfrom"}) {
    std::filesystem::remove(sent);
    const Outcome outcome =
        traced(KBROTATE_SWAY_APPLY, {swayConfig}, std::string("inject=") + call + ":error=EINTR:when=1");
    EXPECT_EQ(outcome.status, 0) << call << ": " << outcome.out;
    EXPECT_TRUE(std::filesystem::exists(sent)) << call;
  }
}

}  // namespace
}  // namespace kbrotate
