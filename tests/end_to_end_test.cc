// The built tool, run as a real process on real files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace kbrotate {
namespace {

using testing::Invocation;
using testing::Outcome;
using testing::readFile;
using testing::runTool;
using testing::TempDir;
using testing::writeFile;

std::string usageOf(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -c string\n"
         "    \tPath to the configuration file (e.g., ~/.config/hypr/inputs.conf) (default \"inputs.conf\")\n"
         "  -l string\n"
         "    \tPath to the keyboard layout file (e.g., ~/.config/hypr/kb_layouts.txt) (default \"kb_layouts.txt\")\n";
}

struct stat statOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A tool installed as DIR/bin/tool with its two files beside it, run from
// DIR/elsewhere so that the working directory is not where the files are.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "elsewhere");
    writeFile(layouts, "us\nde\n");
    writeFile(config, "a = 1\n    kb_layout = us\nb = 2\n");
    ::chmod(config.c_str(), 0640);
  }

  [[nodiscard]] Invocation tool(std::vector<std::string> args = {}) const {
    Invocation invocation;
    invocation.argv0 = dir / "bin/tool";
    invocation.args = std::move(args);
    invocation.env = {"HOME=" + dir.path()};
    invocation.cwd = dir / "elsewhere";
    return invocation;
  }

  // Makes the configuration file look old, so that a write would show.
  void ageConfig() const {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, config.c_str(), times, 0), 0);
  }

  void expectConfigUntouched() const { EXPECT_EQ(statOf(config).st_mtim.tv_sec, 1000000000); }

  TempDir dir;
  const std::string config = dir / "bin/inputs.conf";
  const std::string layouts = dir / "bin/kb_layouts.txt";
};

TEST_F(EndToEndTest, CyclesTheFilesBesideTheInvocationPath) {
  const struct stat before = statOf(config);
  Outcome run = runTool(tool());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");

  const struct stat after = statOf(config);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);

  EXPECT_EQ(runTool(tool()).status, 0);
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = us\nb = 2\n");
}

TEST_F(EndToEndTest, ResolvesPathsAgainstTheInvocationPath) {
  std::filesystem::create_directories(dir / "bin/conf");
  writeFile(dir / "bin/conf/in.conf", "kb_layout = de\r\n");

  // A relative invocation path lands in the working directory joined with it.
  Invocation relative = tool({"-c", "conf/in.conf"});
  relative.argv0 = "./bin/tool";
  relative.cwd = dir.path();
  EXPECT_EQ(runTool(relative).status, 0);
  EXPECT_EQ(readFile(dir / "bin/conf/in.conf"), "kb_layout = us\n");

  // A bare name means the working directory; "~" means $HOME.
  Invocation bare = tool({"-c", "~/bin/inputs.conf", "-l=kb_layouts.txt"});
  bare.argv0 = "tool";
  bare.cwd = dir / "bin";
  EXPECT_EQ(runTool(bare).status, 0);
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");

  // Without any argv[0], the tool acts as if started by a bare name.
  Invocation none = bare;
  none.noArgv = true;
  EXPECT_EQ(runTool(none).status, 0);
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = us\nb = 2\n");

  // Arguments after the first non-option are ignored.
  EXPECT_EQ(runTool(tool({"foo", "-c", "/nonexistent"})).status, 0);
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");
}

TEST_F(EndToEndTest, ReportsAMissingHome) {
  ageConfig();
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, std::vector<std::string>{"HOME="}}) {
    Invocation run = tool({"-c", "~/x"});
    run.env = env;
    const Outcome forConfig = runTool(run);
    EXPECT_EQ(forConfig.status, 1);
    EXPECT_EQ(forConfig.out,
              "Error processing config file path: could not get user home directory: $HOME is not defined\n");
    EXPECT_EQ(forConfig.err, "");

    run.args = {"-l", "~/x"};
    const Outcome layout = runTool(run);
    EXPECT_EQ(layout.status, 1);
    EXPECT_EQ(layout.out,
              "Error processing layout file path: could not get user home directory: $HOME is not defined\n");
  }
  expectConfigUntouched();

  // $HOME is only needed for a path that starts with "~".
  Invocation noHome = tool();
  noHome.env = {};
  EXPECT_EQ(runTool(noHome).status, 0);
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");
}

TEST_F(EndToEndTest, ReportsAnUnknownWorkingDirectory) {
  std::filesystem::create_directories(dir / "gone");
  Invocation run = tool({"-c", "/absolute/needs/no/directory", "-l", "kb.txt"});
  run.argv0 = "tool";
  run.cwd = dir / "gone";
  run.removeCwd = true;
  const Outcome outcome = runTool(run);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "Error processing layout file path: could not get executable directory: cannot determine the working "
            "directory: No such file or directory\n");
}

TEST_F(EndToEndTest, OptionErrorsAndHelpGoToStandardError) {
  ageConfig();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string usage = usageOf(dir / "bin/tool");
  const Case cases[] = {
      {{"-h"}, 0, usage},
      {{"-help"}, 0, usage},
      {{"--help"}, 0, usage},
      {{"-x"}, 2, "flag provided but not defined: -x\n" + usage},
      {{"-c"}, 2, "flag needs an argument: -c\n" + usage},
      {{"---c"}, 2, "bad flag syntax: ---c\n" + usage},
  };
  for (const Case& c : cases) {
    const Outcome run = runTool(tool(c.args));
    EXPECT_EQ(run.status, c.status) << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
  }
  expectConfigUntouched();
}

TEST_F(EndToEndTest, ReportsFailuresOnOneLineAndChangesNothing) {
  ageConfig();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
  };
  const std::string prefix = "Error cycling keyboard layout: ";
  writeFile(dir / "empty.txt", "\n \r\n");
  const Case cases[] = {
      {"missing layout list",
       {"-l", "/nonexistent/kb.txt"},
       prefix + "open /nonexistent/kb.txt: No such file or directory\n"},
      {"layout list without layouts",
       {"-l", dir / "empty.txt"},
       prefix + "no layouts found in " + (dir / "empty.txt") + "\n"},
      {"layout list without line feeds",
       {"-l", "/dev/zero"},
       prefix + "read /dev/zero: token too long: a line holds more than 65535 bytes\n"},
      {"layout list from /dev/null", {"-l", "/dev/null"}, prefix + "no layouts found in /dev/null\n"},
      {"layout list is a directory", {"-l", dir.path()}, prefix + "read " + dir.path() + ": Is a directory\n"},
      {"missing configuration",
       {"-c", dir / "none.conf"},
       prefix + "open " + (dir / "none.conf") + ": No such file or directory\n"},
      {"configuration is a directory", {"-c="}, prefix + "read " + (dir / "bin") + ": Is a directory\n"},
      {"configuration without line feeds",
       {"-c", "/dev/zero"},
       prefix + "read /dev/zero: token too long: a line holds more than 65535 bytes\n"},
  };
  for (const Case& c : cases) {
    const Outcome run = runTool(tool(c.args));
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    EXPECT_EQ(run.err, "") << c.name;
  }
  expectConfigUntouched();
  EXPECT_FALSE(std::filesystem::exists(dir / "none.conf"));
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = us\nb = 2\n");
}

TEST_F(EndToEndTest, FileLargerThanMemoryFailsOnItsFirstLine) {
  const std::string sparse = dir / "sparse.conf";
  writeFile(sparse, "");
  std::error_code error;
  std::filesystem::resize_file(sparse, std::uintmax_t{1} << 40, error);  // 1 TiB of zeros, no blocks
  if (error) {
    GTEST_SKIP() << "no sparse files here: " << error.message();
  }
  const Outcome run = runTool(tool({"-c", sparse}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Error cycling keyboard layout: read " + sparse + ": token too long: a line holds more than 65535 bytes\n");
}

TEST_F(EndToEndTest, DevNullIsAnEmptyConfiguration) {
  const Outcome run = runTool(tool({"-c", "/dev/null"}));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

TEST_F(EndToEndTest, ReadOnlyConfigurationKeepsItsContent) {
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "bin").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(config.c_str(), 0444), 0);
  ageConfig();
  Invocation run = tool();
  run.unprivileged = true;
  // The build tree may lie where an unprivileged user cannot reach it.
  run.binary = dir / "bin/kbrotate";
  std::filesystem::copy_file(testing::builtTool, run.binary);
  const Outcome outcome = runTool(run);
  if (outcome.status == testing::cannotDropPrivileges) {
    GTEST_SKIP() << "cannot run as an unprivileged user here";
  }
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: open " + config + ": Permission denied\n");
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = us\nb = 2\n");
  expectConfigUntouched();
}

TEST_F(EndToEndTest, FollowsSymbolicAndHardLinks) {
  const std::string target = dir / "real.conf";
  writeFile(target, "kb_layout = us\n");
  const std::string symlink = dir / "bin/link.conf";
  const std::string hardlink = dir / "bin/hard.conf";
  std::filesystem::create_symlink(target, symlink);
  std::filesystem::create_hard_link(target, hardlink);

  EXPECT_EQ(runTool(tool({"-c", "link.conf"})).status, 0);
  EXPECT_TRUE(S_ISLNK(statOf(symlink).st_mode));
  EXPECT_EQ(readFile(target), "kb_layout = de\n");

  EXPECT_EQ(runTool(tool({"-c", "hard.conf"})).status, 0);
  EXPECT_EQ(statOf(hardlink).st_ino, statOf(target).st_ino);
  EXPECT_EQ(readFile(target), "kb_layout = us\n");
}

TEST_F(EndToEndTest, FailedWriteKeepsThePreviousContent) {
  // The new layout is longer, so the rewrite would grow the file past the
  // limit; SIGXFSZ is left at its default, which would kill an unprepared
  // process halfway through the write.
  const std::string previous = "# " + std::string(5000, 'x') + "\r\nkb_layout = us\r\nrest = 1\r\n";
  writeFile(config, previous);
  writeFile(layouts, "us\ncolemak-dh-iso-with-a-long-name\n");
  Invocation run = tool();
  run.fileSizeLimit = static_cast<long>(previous.size());
  const Outcome outcome = runTool(run);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: write " + config +
                             ": File too large (the file keeps its previous content)\n");
  EXPECT_EQ(readFile(config), previous);
}

TEST_F(EndToEndTest, FullFileSystemKeepsThePreviousContent) {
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
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: write " + small +
                             ": No space left on device (the file keeps its previous content)\n");
  EXPECT_EQ(after, previous);
}

TEST_F(EndToEndTest, ConcurrentRunsEachAdvanceOneStep) {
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
    std::vector<testing::Process> processes;
    processes.reserve(runsPerBurst);
    for (int i = 0; i < runsPerBurst; ++i) {
      processes.emplace_back(tool());
    }
    for (testing::Process& process : processes) {
      const Outcome outcome = process.finish();
      EXPECT_EQ(outcome.status, 0) << outcome.out;
    }
    steps += runsPerBurst;
    const std::string expected = filler + "kb_layout = " + cycle[steps % 7] + "\n";
    ASSERT_EQ(readFile(config), expected + filler) << "burst " << burst;
  }
}

TEST_F(EndToEndTest, GivesUpOnALockHeldTooLong) {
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
}

TEST_F(EndToEndTest, AFailingStandardOutputEndsTheRunAtOnce) {
  Invocation run = tool({"-l", "/nonexistent"});
  run.outputPath = "/dev/full";
  EXPECT_EQ(runTool(run).status, 1);
  run.args = {"-x"};
  const Outcome usage = runTool(run);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "flag provided but not defined: -x\n" + usageOf(dir / "bin/tool"));
}

TEST_F(EndToEndTest, TheInvocationPathIsNeverAnOption) {
  // Skipped because it is first, not because of what it looks like.
  Invocation run = tool();
  run.argv0 = "-c";
  run.cwd = dir / "bin";
  const Outcome outcome = runTool(run);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");
}

TEST_F(EndToEndTest, ManyCarriageReturnLineEndsGoInOneWrite) {
  std::string previous = "kb_layout = us\r\n";
  std::string next = "kb_layout = de\n";
  for (int i = 0; i < 3000; ++i) {
    previous += "line " + std::to_string(i) + "\r\n";
    next += "line " + std::to_string(i) + "\n";
  }
  writeFile(config, previous);
  const Outcome outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(readFile(config), next);
}

// A terminal is a device: it gets the whole new content written to it.
TEST_F(EndToEndTest, ATerminalAsTheConfigurationGetsTheNewContent) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  const char* name =
      terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0 ? ::ptsname(terminal) : nullptr;
  const int side = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY);
  if (side < 0) {
    GTEST_SKIP() << "no pseudo-terminals here (is /dev/pts mounted?)";
  }
  const std::string other = name;
  {
    // Raw, so that the bytes pass as they are and are not echoed back.
    termios settings{};
    ASSERT_EQ(::tcgetattr(side, &settings), 0);
    ::cfmakeraw(&settings);
    settings.c_lflag |= ICANON;  // an end-of-file character ends the tool's read
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(::tcsetattr(side, TCSANOW, &settings), 0);
    ::close(side);
  }
  const std::string input = "kb_layout = us\n\x04";
  ASSERT_EQ(::write(terminal, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const Outcome outcome = runTool(tool({"-c", other}));
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  std::string received(64, '\0');
  const ssize_t got = ::read(terminal, received.data(), received.size());
  ASSERT_GT(got, 0);
  received.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(received, "kb_layout = de\n");
  ::close(terminal);
}

}  // namespace
}  // namespace kbrotate
