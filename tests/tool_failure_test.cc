// Failures of the built tool's writes, real and injected: each leaves the
// configuration with its previous content or its new one, and the exit
// status and the message say which.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "named_case.h"
#include "tool_test.h"

namespace kbrotate {
namespace {

using test::Invocation;
using test::Outcome;
using test::readFile;
using test::runTool;
using test::writeFile;

using test::configWith;
using FailureTest = test::ToolTest;

// A configuration the user may read but not write: a run that would change
// it fails on the open for writing; one that would change nothing (a list
// of one layout) fails as such, without any need of write access.
TEST_F(FailureTest, AReadOnlyConfigurationFailsOnlyWhenItMustChange) {
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "bin").c_str(), 0755), 0);
  Invocation run = tool();
  run.unprivileged = true;
  // The build tree may lie where an unprivileged user cannot reach it.
  run.binary = dir / "bin/kbrotate";
  std::filesystem::copy_file(test::builtTool, run.binary);
  for (const std::string_view layout : {"us", "fr"}) {
    const std::string previous = "kb_layout = " + std::string(layout) + "\n";
    writeFile(config, previous);
    writeFile(layouts, layout == "us" ? "us\nde\n" : "fr\n");
    ASSERT_EQ(::chmod(config.c_str(), 0444), 0);
    ageConfig();
    const Outcome outcome = runTool(run);
    if (outcome.status == test::cannotDropPrivileges) {
      GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    if (layout == "us") {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "Error cycling keyboard layout: open " + config +
                                 ": Permission denied (the file keeps its previous content)\n");
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "Error cycling keyboard layout: no layout of " + layouts + " would change in " + config +
                                 ": line 1 holds 'fr', the only layout of the list, and a switch needs a second "
                                 "one\n");
    }
    EXPECT_EQ(readFile(config), previous);
    expectConfigUntouched();
    ASSERT_EQ(::chmod(config.c_str(), 0644), 0);
  }
}

// The new layout is longer, so the rewrite would grow the file past the
// file-size limit: the run fails before the first byte changes, whether or
// not a write past the limit would kill it (the tool ignores SIGXFSZ).
TEST_F(FailureTest, AFileSizeLimitInTheWayChangesNothing) {
  const std::string previous = "# " + std::string(5000, 'x') + "\r\nkb_layout = us\r\nrest = 1\r\n";
  writeFile(config, previous);
  writeFile(layouts, "us\ncolemak-dh-iso-with-a-long-name\n");
  Invocation run = tool();
  run.fileSizeLimit = static_cast<long>(previous.size());
  const Outcome outcome = runTool(run);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: write " + config +
                             ": the new content would pass the file-size limit of " + std::to_string(previous.size()) +
                             " bytes (the file keeps its previous content)\n");
  EXPECT_EQ(readFile(config), previous);
}

TEST_F(FailureTest, AFullFileSystemChangesNothing) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting a small file system needs root";
  }
  const std::string mountPoint = dir / "small";
  std::filesystem::create_directories(mountPoint);
  if (::mount("kbrotate-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const std::string small = mountPoint + "/inputs.conf";
  const std::string previous = std::string(4095, 'x') + "\nkb_layout = us\n";
  writeFile(small, previous);
  writeFile(layouts, "us\n" + std::string(5000, 'y') + "\n");
  {
    // Fill what is left of the file system.
    const int filler = ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
  }
  const Outcome outcome = runTool(tool({"-c", small}));
  const std::string after = readFile(small);
  ::umount2(mountPoint.c_str(), MNT_DETACH);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.out.starts_with("Error cycling keyboard layout: write " + small +
                                      ": not enough free space to rewrite it safely ("))
      << outcome.out;
  EXPECT_TRUE(outcome.out.ends_with(" KiB free) (the file keeps its previous content)\n")) << outcome.out;
  EXPECT_EQ(after, previous);
}

// A memory file that may grow but not shrink: the cut of a shrinking switch
// fails for real, and the previous content is put back.
TEST_F(FailureTest, AFailedCutPutsThePreviousContentBack) {
  if (!test::procMounted()) {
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

// Signals that cannot be held back: the write does not start, and nothing
// is written, not even a close of a descriptor that could have written.
TEST_F(FailureTest, SignalsThatCannotBeHeldChangeNothing) {
  const std::string strace = test::straceOrSkip();
  if (strace.empty()) {
    GTEST_SKIP() << "needs strace (Debian package strace), a mounted /proc and a static, plain build (the test preset)";
  }
  ageConfig();
  const test::ChangeEvents events(config);
  const Outcome outcome =
      runTool(wrapped({strace, "-qq", "-o", "/dev/null", "-e", "inject=rt_sigprocmask:error=EINVAL:when=1"}));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: write " + config +
                             ": sigprocmask: Invalid argument (the file keeps its previous content)\n");
  EXPECT_EQ(readFile(config), firstConfig);
  expectConfigUntouched();
  EXPECT_EQ(events.take(), 0U);
}

// Memory that runs out at any point of a run: from each of the tool's
// requests for memory in turn (brk and mmap, both refused from then on), the
// run ends with one failure line and the file keeps its previous content. A
// buffer says whose content it was to hold; any other memory runs out in
// operator new, which main reports. A refused brk returns an address below
// the one asked for, as the kernel's does (its own answer is the old break);
// an error number there would read to the C library as a break that moved.
TEST_F(FailureTest, MemoryThatRunsOutEndsTheRunWithOneLine) {
  const std::string strace = test::straceOrSkip();
  if (strace.empty()) {
    GTEST_SKIP() << "needs strace (Debian package strace), a mounted /proc and a static, plain build (the test preset)";
  }
  // Large enough that the list, the list of its layouts, the content and its
  // new part (from the switched line on) are each held in memory mapped for
  // them alone.
  std::string list = "us\nde\n";
  for (int i = 0; i < 20000; ++i) {
    list += "other_layout_" + std::to_string(i) + "\n";
  }
  writeFile(layouts, list);
  const std::string previous = configWith("us", 8000);
  writeFile(config, previous);
  const std::string trace = dir / "trace";
  ASSERT_EQ(runTool(wrapped({strace, "-qq", "-o", trace, "-e", "trace=brk,mmap,openat"})).status, 0);
  ASSERT_EQ(readFile(config), configWith("de", 8000));
  std::vector<std::string> calls;
  const std::string traced = readFile(trace);
  for (std::size_t at = 0; at < traced.size(); at = traced.find('\n', at) + 1) {
    calls.push_back(traced.substr(at, traced.find('(', at) - at));
  }

  const std::string prefix = "Error cycling keyboard layout: ";
  const std::string noMemory = ": Cannot allocate memory";
  const std::string inList = prefix + "read " + layouts + noMemory + "\n";
  const std::string inContent = prefix + "read " + config + noMemory + "\n";
  const std::string inNewContent = prefix + "write " + config + noMemory + " (the file keeps its previous content)\n";
  const std::string elsewhere = "Error" + noMemory + "\n";
  std::set<std::string> seen;
  int brk = 0;
  int mmap = 0;
  bool started = false;  // whether the tool opened its first file
  for (const std::string& call : calls) {
    started = started || call == "openat";
    if (call == "openat") {
      continue;
    }
    writeFile(config, previous);
    const Outcome outcome = runTool(
        wrapped({strace, "-qq", "-o", "/dev/null", "-e", "inject=brk:retval=0:when=" + std::to_string(brk + 1) + "+",
                 "-e", "inject=mmap:error=ENOMEM:when=" + std::to_string(mmap + 1) + "+"}));
    const std::string what = "from brk " + std::to_string(brk + 1) + " and mmap " + std::to_string(mmap + 1) +
                             " on: status " + std::to_string(outcome.status) + ", " + outcome.out + outcome.err;
    (call == "brk" ? brk : mmap) += 1;
    if (!started) {
      // The C library's start-up, before the tool's first call, ends the
      // process its own way (a status of 127, or SIGSEGV) when it gets no
      // memory.
      EXPECT_TRUE(outcome.status != 0 && outcome.out.empty()) << what;
    } else if (outcome.status == 0) {
      // Only memory given back was refused.
      EXPECT_EQ(outcome.out, "") << what;
      EXPECT_EQ(readFile(config), configWith("de", 8000)) << what;
      continue;
    } else {
      EXPECT_EQ(outcome.status, 1) << what;
      EXPECT_TRUE(outcome.out == inList || outcome.out == inContent || outcome.out == inNewContent ||
                  outcome.out == elsewhere)
          << what;
      seen.insert(outcome.out);
    }
    EXPECT_EQ(readFile(config), previous) << what;
  }
  EXPECT_TRUE(seen.contains(inList) && seen.contains(inContent) && seen.contains(inNewContent) &&
              seen.contains(elsewhere))
      << seen.size() << " of the 4 failures seen";
}

// A switch from one layout to another, in a file of `filler` lines around it.
struct Switch : test::NamedCase<Switch> {
  std::string from;
  std::string to;
  std::size_t filler;
};

class InjectedFailureTest : public test::ToolTest, public ::testing::WithParamInterface<Switch> {};

// Each system call the tool makes, failed in turn by strace at every one of
// its calls in the run: the file ends old or new, and the exit status says
// which.
TEST_P(InjectedFailureTest, LeavesOldOrNewAndSaysWhich) {
  const std::string strace = test::straceOrSkip();
  if (strace.empty()) {
    GTEST_SKIP() << "needs strace (Debian package strace), a mounted /proc and a static, plain build (the test preset)";
  }
  // The calls and the errors they can really give here.
  const std::vector<std::pair<std::string, std::vector<std::string>>> injections = {{"openat", {"EACCES"}},
                                                                                    {"newfstatat", {"EIO"}},
                                                                                    {"flock", {"ENOLCK", "EINTR"}},
                                                                                    {"read", {"EIO", "EINTR"}},
                                                                                    {"prlimit64", {"EPERM"}},
                                                                                    {"fstatfs", {"EIO", "EINTR"}},
                                                                                    {"pwrite64", {"ENOSPC", "EINTR"}},
                                                                                    {"fdatasync", {"EIO"}},
                                                                                    {"ftruncate", {"EIO"}},
                                                                                    {"close", {"EIO"}},
                                                                                    {"brk", {"ENOMEM"}},
                                                                                    {"mmap", {"ENOMEM"}},
                                                                                    {"madvise", {"EINVAL"}},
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
    const Invocation plain = wrapped({strace, "-qq", "-o", trace});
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
          std::string injection = "inject=";
          injection.append(call).append(":error=").append(errnum).append(":when=").append(std::to_string(when));
          const Outcome outcome = runTool(wrapped({strace, "-qq", "-o", "/dev/null", "-e", injection}));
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
// that keeps the length of a file large enough for heap memory of its own
// (mmap) and huge-page advice (madvise).
INSTANTIATE_TEST_SUITE_P(Switches, InjectedFailureTest,
                         ::testing::Values(Switch{"shrinking", "colemak", "us", 100},
                                           Switch{"growing", "us", "colemak", 100},
                                           Switch{"same_length", "us", "de", 100},
                                           Switch{"same_length_in_a_large_file", "us", "de", 80000}),
                         test::CaseName());

}  // namespace
}  // namespace kbrotate
