// The kinds of file the built tool is given: links, devices, pipes, a
// terminal, directories, files without line feeds or without end.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>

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

using test::statOf;
using FilesTest = test::ToolTest;

// A pseudo-terminal whose user the test plays: it types into `controller`
// and reads there what the tool writes; the tool opens the other side by
// `name`. `side` holds that other side open until closeSide(). Nothing is
// open when the system has no pseudo-terminals (side < 0).
struct PseudoTerminal {
  int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  int side = -1;
  std::string name;

  PseudoTerminal() {
    const char* path =
        controller >= 0 && ::grantpt(controller) == 0 && ::unlockpt(controller) == 0 ? ::ptsname(controller) : nullptr;
    if (path != nullptr) {
      name = path;
      side = ::open(path, O_RDWR | O_NOCTTY);
    }
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    closeSide();
    if (controller >= 0) {
      ::close(controller);
    }
  }

  void closeSide() {
    if (side >= 0) {
      ::close(side);
      side = -1;
    }
  }
};

TEST_F(FilesTest, ReportsFailuresOnOneLineAndChangesNothing) {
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
      // Control bytes of a path are escaped, so the failure stays one line.
      {"path with a line feed and a tab",
       {"-l", dir / "a\nb\tc"},
       prefix + "open " + (dir / "a\\x0ab\\x09c") + ": No such file or directory\n"},
      // So are C1 controls, raw (CSI, 0x9b) or in UTF-8, and the line and
      // paragraph separators.
      {"path with C1 controls and line separators",
       {"-l", dir / "a\x9b"
                    "2J\xc2\x85\xe2\x80\xa8\xe2\x80\xa9\xc3\xa9"},
       prefix + "open " + (dir / "a\\x9b2J\\xc2\\x85\\xe2\\x80\\xa8\\xe2\\x80\\xa9\xc3\xa9") +
           ": No such file or directory\n"},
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

TEST_F(FilesTest, FileLargerThanMemoryFailsOnItsFirstLine) {
  const std::string sparse = dir / "sparse.conf";
  writeFile(sparse, "");
  std::error_code error;
  std::filesystem::resize_file(sparse, std::uintmax_t{1} << 40, error);  // 1 TiB of zeros, no blocks
  if (error) {
    GTEST_SKIP() << "no sparse files here: " << error.message();
  }
  Invocation invocation = tool({"-c", sparse});
  // Under AddressSanitizer, an allocation larger than memory fails as the C
  // library's does instead of ending the tool.
  invocation.env.emplace_back("ASAN_OPTIONS=allocator_may_return_null=1");
  const Outcome run = runTool(invocation);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Error cycling keyboard layout: read " + sparse + ": token too long: a line holds more than 65535 bytes\n");
}

// /dev/null reads as an empty configuration, which has no layout to switch.
TEST_F(FilesTest, DevNullIsAnEmptyConfiguration) {
  const Outcome run = runTool(tool({"-c", "/dev/null"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Error cycling keyboard layout: no layout of " + layouts + " is in /dev/null: no line holds kb_layout\n");
}

TEST_F(FilesTest, FollowsSymbolicAndHardLinks) {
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

TEST_F(FilesTest, ManyCarriageReturnLineEndsGoInOneWrite) {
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
TEST_F(FilesTest, ATerminalAsTheConfigurationGetsTheNewContent) {
  PseudoTerminal terminal;
  if (terminal.side < 0) {
    GTEST_SKIP() << "no pseudo-terminals here (is /dev/pts mounted?)";
  }
  const std::string& other = terminal.name;
  {
    // Raw, so that the bytes pass as they are and are not echoed back.
    termios settings{};
    ASSERT_EQ(::tcgetattr(terminal.side, &settings), 0);
    ::cfmakeraw(&settings);
    settings.c_lflag |= ICANON;  // an end-of-file character ends the tool's read
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ASSERT_EQ(::tcsetattr(terminal.side, TCSANOW, &settings), 0);
    terminal.closeSide();
  }
  const std::string input = "kb_layout = us\n\x04";
  ASSERT_EQ(::write(terminal.controller, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const Outcome outcome = runTool(tool({"-c", other}));
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  std::string received(64, '\0');
  const ssize_t got = ::read(terminal.controller, received.data(), received.size());
  ASSERT_GT(got, 0);
  received.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(received, "kb_layout = de\n");
}

// A terminal as the configuration is held to the layout list's deadline:
// with nothing typed, or a line typed and no end-of-file character, the run
// ends after 5 s with one line, and writes nothing to the terminal.
TEST_F(FilesTest, ATerminalAsTheConfigurationEndsWithinFiveSeconds) {
  const std::pair<std::string, std::string> cases[] = {{"", "nothing was written to the terminal within 5 s"},
                                                       {"kb_layout = us\n", "the terminal did not end within 5 s"}};
  for (const auto& [typed, failure] : cases) {
    PseudoTerminal terminal;
    if (terminal.side < 0) {
      GTEST_SKIP() << "no pseudo-terminals here (is /dev/pts mounted?)";
    }
    termios settings{};
    ASSERT_EQ(::tcgetattr(terminal.side, &settings), 0);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // what the tool reads is not written back
    ASSERT_EQ(::tcsetattr(terminal.side, TCSANOW, &settings), 0);
    terminal.closeSide();
    ASSERT_EQ(::write(terminal.controller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = test::Process(tool({"-c", terminal.name})).finish(std::chrono::seconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << typed;
    EXPECT_EQ(outcome.status, 1) << typed;
    EXPECT_EQ(outcome.out, "Error cycling keyboard layout: read " + terminal.name + ": " + failure + "\n");
    ASSERT_EQ(::fcntl(terminal.controller, F_SETFL, O_NONBLOCK), 0);
    char written = 0;
    EXPECT_EQ(::read(terminal.controller, &written, 1), -1) << "the tool wrote to the terminal";
  }
}

// A terminal whose output is stopped (Ctrl-S, typed after the content and
// Ctrl-D) takes nothing: the write of the new content gives up after 5 s,
// with one line, where a blocking write would wait for ever.
TEST_F(FilesTest, ATerminalThatTakesNothingEndsWithinFiveSeconds) {
  PseudoTerminal terminal;
  if (terminal.side < 0) {
    GTEST_SKIP() << "no pseudo-terminals here (is /dev/pts mounted?)";
  }
  termios settings{};
  ASSERT_EQ(::tcgetattr(terminal.side, &settings), 0);
  settings.c_lflag |= ICANON;
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  settings.c_iflag |= IXON;  // Ctrl-S stops the output
  ASSERT_EQ(::tcsetattr(terminal.side, TCSANOW, &settings), 0);
  terminal.closeSide();
  const std::string input = "kb_layout = us\n\x04\x13";
  ASSERT_EQ(::write(terminal.controller, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = test::Process(tool({"-c", terminal.name})).finish(std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "Error cycling keyboard layout: write " + terminal.name + ": the device took nothing more within 5 s\n");
}

TEST_F(FilesTest, APipeAsTheConfigurationFailsAtOnce) {
  writeFile(layouts, "us\nde\n");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Outcome named = test::Process(tool({"-c", fifo})).finish(std::chrono::seconds(10));  // the last -c counts
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out,
            "Error cycling keyboard layout: open " + fifo + ": a pipe or socket cannot be rewritten in place\n");

  if (!test::procMounted()) {
    return;  // /dev/stdin leads through /proc
  }
  Invocation fromStdin = tool({"-c", "/dev/stdin"});
  fromStdin.input = "kb_layout = us\n";
  const Outcome piped = test::Process(fromStdin).finish(std::chrono::seconds(10));
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.out,
            "Error cycling keyboard layout: open /dev/stdin: a pipe or socket cannot be rewritten in place\n");
}

TEST_F(FilesTest, APipeAsTheLayoutListIsReadToItsEnd) {
  if (!test::procMounted()) {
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

// A key binding never hangs on a pipe that no program writes to: the run
// gives up after 5 s and changes nothing; a pipe with a writer is read.
TEST_F(FilesTest, APipeNobodyWritesToEndsTheRunWithinFiveSeconds) {
  const std::string fifo = dir / "layouts.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ageConfig();
  const auto start = std::chrono::steady_clock::now();
  const Outcome alone = test::Process(tool({"-l", fifo})).finish(std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out,
            "Error cycling keyboard layout: read " + fifo + ": nothing was written to the pipe within 5 s\n");
  expectConfigUntouched();

  test::Process reader(tool({"-l", fifo}));
  // The pipe opens for writing once the tool has it open for reading.
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 1000; ++tries) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) {
      ::usleep(10000);
    }
  }
  ASSERT_GE(writer, 0) << "the tool never opened the pipe";
  ASSERT_EQ(::write(writer, "us\nde\n", 6), 6);
  ::close(writer);
  const Outcome fed = reader.finish(std::chrono::seconds(10));
  EXPECT_EQ(fed.status, 0) << fed.out;
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");
}

// A terminal as the layout list is held to the pipe's deadline: nothing
// typed ends the run after 5 s, the standard input of a shell included
// (`kbrotate -l /dev/stdin` typed in a terminal); what is typed and ended
// with the end-of-file character is read.
TEST_F(FilesTest, ATerminalAsTheLayoutListEndsWithinFiveSeconds) {
  PseudoTerminal terminal;
  if (terminal.side < 0) {
    GTEST_SKIP() << "no pseudo-terminals here (is /dev/pts mounted?)";
  }
  const std::string& other = terminal.name;
  terminal.closeSide();
  ageConfig();
  Invocation typedNothing = wrapped({"/bin/sh", "-c", R"(exec "$0" "$@" < ")" + other + R"(")"}, {"-l", "/dev/stdin"});
  const auto start = std::chrono::steady_clock::now();
  const Outcome alone = test::Process(typedNothing).finish(std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out,
            "Error cycling keyboard layout: read /dev/stdin: nothing was written to the terminal within 5 s\n");
  expectConfigUntouched();

  test::Process reader(tool({"-l", other}));
  ::usleep(200000);
  const std::string input = "us\nde\n\x04";
  ASSERT_EQ(::write(terminal.controller, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const Outcome fed = reader.finish(std::chrono::seconds(10));
  EXPECT_EQ(fed.status, 0) << fed.out;
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");
}

// A layout list that never ends (`yes us | kbrotate -l /dev/stdin`) is given
// up on past 64 MiB, at once and without touching the configuration.
TEST_F(FilesTest, AnEndlessLayoutListStopsPast64MiB) {
  if (!test::procMounted()) {
    GTEST_SKIP() << "/dev/stdin leads through /proc, which is not mounted";
  }
  ageConfig();
  Invocation run = wrapped({"/bin/sh", "-c", R"(yes us | "$0" "$@")"}, {"-l", "/dev/stdin"});
  run.env.emplace_back("PATH=/usr/bin:/bin");
  const Outcome outcome = test::Process(run).finish(std::chrono::seconds(30));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: read /dev/stdin: more than 64 MiB\n");
  EXPECT_EQ(readFile(config), firstConfig);
  expectConfigUntouched();
}

// A target line that the switch would make longer than a line may be
// (65,533 bytes that "us" -> "colemak" makes 65,538) fails before anything
// is written, and names the line.
TEST_F(FilesTest, ALineThatWouldGrowTooLongFailsUnchanged) {
  std::string line = "    kb_layout = us # ";
  line.resize(65533, 'x');
  const std::string previous = "input {\n" + line + "\n}\n";
  writeFile(config, previous);
  writeFile(layouts, "us\ncolemak\n");
  ageConfig();
  const Outcome outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: write " + config +
                             ": line 2 would hold more than 65535 bytes after the switch (the file keeps its previous "
                             "content)\n");
  EXPECT_EQ(readFile(config), previous);
  expectConfigUntouched();
}

// Whether the tool is built with AddressSanitizer, as the tests are: gcc says
// so with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

// A large configuration is held in huge pages where the kernel offers them
// on request: reading 16 MiB and building its new content in pages of 4 KiB
// would take 2 x 16 MiB / 4 KiB = 8,192 page faults, memory work every run
// pays for. Counted by the kernel (minor page faults), not timed.
TEST_F(FilesTest, ALargeConfigurationIsHeldInHugePages) {
  if (underAddressSanitizer) {
    GTEST_SKIP() << "under AddressSanitizer the run-time alone takes about 4,000 page faults, and its realloc copies "
                    "a growing block, in 4 KiB pages, before the block can be advised";
  }
  const std::string setting = readFile("/sys/kernel/mm/transparent_hugepage/enabled");
  if (setting.empty() || setting.find("[never]") != std::string::npos) {
    GTEST_SKIP() << "transparent huge pages are not offered here (/sys/kernel/mm/transparent_hugepage/enabled: "
                 << (setting.empty() ? "missing" : setting.substr(0, setting.find('\n'))) << ")";
  }
  constexpr std::size_t size = std::size_t{16} << 20;
  std::string previous;
  std::string next;
  previous.reserve(size + 4096);
  next.reserve(size + 4096);
  for (std::size_t line = 0; previous.size() < size; ++line) {
    if (line % 100 == 0) {
      previous += "    kb_layout = us\n";
      next += "    kb_layout = de\n";
    } else {
      const std::string filler = "setting_" + std::to_string(line) + " = some value of thirty bytes\n";
      previous += filler;
      next += filler;
    }
  }
  writeFile(config, previous);
  previous = {};
  const Outcome outcome = runTool(tool());
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_TRUE(readFile(config) == next) << "the configuration was not switched line by line";
  EXPECT_LT(outcome.minorFaults, 3000) << "page faults for a 16 MiB configuration";
}

}  // namespace
}  // namespace kbrotate
