// The command line of the built tool: where it finds its two files from its
// invocation path and $HOME, its options, and where each message goes.
#include <filesystem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_test.h"

namespace kbrotate {
namespace {

using test::Invocation;
using test::Outcome;
using test::readFile;
using test::runTool;
using test::statOf;
using test::writeFile;

std::string usageOf(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -c string\n"
         "    \tPath to the configuration file (e.g., ~/.config/hypr/inputs.conf) (default \"inputs.conf\")\n"
         "  -l string\n"
         "    \tPath to the keyboard layout file (e.g., ~/.config/hypr/kb_layouts.txt) (default \"kb_layouts.txt\")\n";
}

using CommandLineTest = test::ToolTest;

TEST_F(CommandLineTest, CyclesTheFilesBesideTheInvocationPath) {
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

TEST_F(CommandLineTest, ResolvesPathsAgainstTheInvocationPath) {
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

TEST_F(CommandLineTest, ReportsAMissingHome) {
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

TEST_F(CommandLineTest, ReportsAnUnknownWorkingDirectory) {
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

TEST_F(CommandLineTest, OptionErrorsAndHelpGoToStandardError) {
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

// A failure line past 4096 bytes is cut at its 4064th byte, moved back to
// the start of the character or the escape that the cut would split, and
// says how many bytes it left out. Each case puts a piece of the list's path
// (which does not exist) where the line shows it from `start` on.
TEST_F(CommandLineTest, ALongFailureLineIsCutBetweenCharactersAndOutsideEscapes) {
  const std::string prefix = "Error cycling keyboard layout: open ";
  constexpr std::size_t cut = 4096 - 32;
  struct Case {
    const char* name;
    std::string piece;  // as the path holds it
    std::string shown;  // as the line shows it
    std::size_t start;
    std::size_t kept;  // the bytes of the line before the cut
  };
  const Case cases[] = {
      {"a character across the cut", "\xc3\xa9", "\xc3\xa9", cut - 1, cut - 1},
      {"a four-byte character across the cut", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", cut - 3, cut - 3},
      {"a character from the cut on", "\xc3\xa9", "\xc3\xa9", cut, cut},
      {"an escape across the cut", "\n", R"(\x0a)", cut - 2, cut - 2},
      {"an escape whose last byte is at the cut", "\n", R"(\x0a)", cut - 3, cut - 3},
      {"an escape that ends before the cut", "\n", R"(\x0a)", cut - 4, cut},
  };
  for (const Case& c : cases) {
    // Parts of at most 202 bytes, so that the kernel says only that the
    // first one is missing, and a path within PATH_MAX.
    std::string path = "/nonexistent";
    std::size_t filler = c.start - prefix.size() - path.size();
    while (filler > 203) {
      path += "/" + std::string(200, 'a');
      filler -= 201;
    }
    path += "/" + std::string(filler - 1, 'a') + c.piece + "/" + std::string(40, 'b');
    ASSERT_LT(path.size(), 4096U) << c.name;
    const std::string shownPath =
        path.substr(0, path.size() - 41 - c.piece.size()) + c.shown + "/" + std::string(40, 'b');
    const std::string line = prefix + shownPath + ": No such file or directory";
    ASSERT_GT(line.size(), 4096U) << c.name;
    const Outcome outcome = runTool(tool({"-l", path}));
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.out, line.substr(0, c.kept) + " ... (" + std::to_string(line.size() - c.kept) + " bytes more)\n")
        << c.name;
  }
}

TEST_F(CommandLineTest, AFailingStandardOutputEndsTheRunAtOnce) {
  Invocation run = tool({"-l", "/nonexistent"});
  run.outputPath = "/dev/full";
  EXPECT_EQ(runTool(run).status, 1);
  run.args = {"-x"};
  const Outcome usage = runTool(run);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "flag provided but not defined: -x\n" + usageOf(dir / "bin/tool"));
}

TEST_F(CommandLineTest, TheInvocationPathIsNeverAnOption) {
  // Skipped because it is first, not because of what it looks like.
  Invocation run = tool();
  run.argv0 = "-c";
  run.cwd = dir / "bin";
  const Outcome outcome = runTool(run);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(readFile(config), "a = 1\n    kb_layout = de\nb = 2\n");
}

}  // namespace
}  // namespace kbrotate
