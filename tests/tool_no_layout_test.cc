// A key press that would move nothing says so: when no target line holds a
// layout of the list, the built tool fails with a line that names the file's
// word and what to write instead, and leaves the file as it was, without a
// change event.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "named_case.h"
#include "tool_test.h"

namespace kbrotate {
namespace {

using test::Outcome;
using test::readFile;
using test::runTool;
using test::writeFile;

struct NoLayoutCase : test::NamedCase<NoLayoutCase> {
  const char* layouts;
  const char* config;
  // What follows "no layout of LIST is in CONFIG: ".
  const char* reason;
};

class NoLayoutTest : public test::ToolTest, public ::testing::WithParamInterface<NoLayoutCase> {};

TEST_P(NoLayoutTest, FailsAndLeavesTheFileAlone) {
  const NoLayoutCase& c = GetParam();
  writeFile(layouts, c.layouts);
  writeFile(config, c.config);
  ageConfig();
  const ino_t inode = test::statOf(config).st_ino;
  test::ChangeEvents events(config);

  const Outcome outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "Error cycling keyboard layout: no layout of " + layouts + " is in " + config + ": " + c.reason + "\n");
  EXPECT_EQ(readFile(config), c.config);
  EXPECT_EQ(test::statOf(config).st_ino, inode);
  expectConfigUntouched();
  EXPECT_EQ(events.take(), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, NoLayoutTest,
    ::testing::Values(
        NoLayoutCase{"quoted_with_a_comma", "us\nde\n",
                     "hl.config({\n    input = {\n        kb_layout  = \"us\",\n    },\n})\n",
                     "line 3 ends in '\"us\",', and the list has 'us', 'de' "
                     "(write '\"us\",' in the list, and each layout like it)"},
        NoLayoutCase{"quoted", "br\nus\n", "input type:keyboard {\n    xkb_layout \"br\"\n}\n",
                     "line 2 ends in '\"br\"', and the list has 'br', 'us' "
                     "(write '\"br\"' in the list, and each layout like it)"},
        // The last field of a table has no comma, where the list has one.
        NoLayoutCase{"quoted_without_the_lists_comma", "\"us\",\n\"de\",\n",
                     "hl.device({\n    name = \"kbd\",\n    kb_layout = \"de\"\n})\n",
                     "line 3 ends in '\"de\"', and the list has '\"us\",', '\"de\",' "
                     "(write '\"de\"' in the list, and each layout like it)"},
        NoLayoutCase{"glued_to_the_key", "us\nde\n", "kb_layout=us\n",
                     "line 1 ends in 'kb_layout=us', and the list has 'us', 'de' "
                     "(write 'kb_layout=us' in the list, and each layout like it)"},
        NoLayoutCase{"a_group_as_one_word", "us\nde\n", "kb_layout = us,lt\n",
                     "line 1 ends in 'us,lt', and the list has 'us', 'de' "
                     "(a group is one layout: write 'us,lt' in the list)"},
        NoLayoutCase{"a_group_whose_second_layout_is_listed", "de\nfr\n", "kb_layout = \"us,fr\"\n",
                     "line 1 ends in '\"us,fr\"', and the list has 'de', 'fr' "
                     "(a group is one layout: write '\"us,fr\"' in the list)"},
        NoLayoutCase{"a_group_written_with_a_space", "us\nde\n", "kb_layout = us, lt\n",
                     "line 1 ends in 'lt', and the list has 'us', 'de' "
                     "(a group is one word: write 'us,lt', without spaces)"},
        NoLayoutCase{"a_comment_after_the_value", "\"us\",\n\"de\",\n", "  kb_layout = \"us\", -- main board\n",
                     "line 1 ends in 'board', and the list has '\"us\",', '\"de\",' (the layout must be the "
                     "last word before any '#', but '\"us\",' is followed by '-- main board')"},
        NoLayoutCase{"the_setting_on_one_line", "us\nde\n", "hl.config({ input = { kb_layout = \"us\" } })\n",
                     "line 1 ends in '})', and the list has 'us', 'de' (the layout must be the last word "
                     "before any '#', but '\"us\"' is followed by '} })'; and write '\"us\"' in the list)"},
        NoLayoutCase{"only_commented_out", "us\nde\n", "a = 1\n# kb_layout = us\n",
                     "kb_layout stands only in comments, as on line 2"},
        // Five layouts are all named.
        NoLayoutCase{"no_value", "us\nde\nfr\nit\nes\n", "kb_layout =\n",
                     "line 1 sets no layout, and the list has 'us', 'de', 'fr', 'it', 'es'"},
        // A wrong -c: not even its line ends are made single line feeds.
        NoLayoutCase{"no_target_line", "us\nde\n", "a = 1\r\nb = 2", "no line holds kb_layout"},
        NoLayoutCase{"a_layout_not_in_a_long_list", "a\nb\nc\nd\ne\nf\ng\n", "kb_layout = fr\n",
                     "line 1 ends in 'fr', and the list has 'a', 'b', 'c', 'd', 'e' and 2 more"},
        // The line with advice is named, not the first target line.
        NoLayoutCase{"the_line_with_advice", "us\nde\n", "kb_layout = fr\nxkb_layout \"de\"\n",
                     "line 2 ends in '\"de\"', and the list has 'us', 'de' "
                     "(write '\"de\"' in the list, and each layout like it)"}),
    test::CaseName());

using ListTest = test::ToolTest;

// The list's comments are skipped; a layout that no word can hold fails the
// run, naming the list's line, before the configuration is opened (here it
// is missing, which would fail otherwise).
TEST_F(ListTest, CommentsAreSkippedAndALayoutWithSpaceOrHashIsRefused) {
  writeFile(layouts, "# my layouts\n  #fr\nus\nde\n");
  writeFile(config, "kb_layout = us\n");
  Outcome outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(readFile(config), "kb_layout = de\n");

  ASSERT_EQ(::unlink(config.c_str()), 0);
  writeFile(layouts, "us\nde fr\n");
  outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: line 2 of " + layouts +
                             ": the layout 'de fr' holds white space, which no word of a target line can; write "
                             "each layout on a line of its own\n");
  writeFile(layouts, "us # mine\nde\n");
  outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: line 1 of " + layouts +
                             ": the layout 'us # mine' holds '#', which starts a comment on a target line; a "
                             "comment of the list takes a line of its own, starting with '#'\n");
}

using SwitchTest = test::ToolTest;

// Where at least one target line holds a layout of the list, the run goes
// through as before: lines that hold none are normalised with the rest.
TEST_F(SwitchTest, ALayoutOnAnyTargetLineIsEnough) {
  struct {
    const char* layouts;
    const char* config;
    const char* switched;
  } const cases[] = {
      {"\"us\",\n\"de\",\n", "    kb_layout = \"us\",\n", "    kb_layout = \"de\",\n"},
      {"us\nde\n", "kb_layout = \"us\",\r\nkb_layout  =  us\r\n", "kb_layout = \"us\",\nkb_layout = de\n"},
      {"us\n", "kb_layout = us\r\n", "kb_layout = us\n"},
  };
  for (const auto& c : cases) {
    writeFile(layouts, c.layouts);
    writeFile(config, c.config);
    const Outcome outcome = runTool(tool());
    EXPECT_EQ(outcome.status, 0) << c.config << outcome.out;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(readFile(config), c.switched);
  }
}

}  // namespace
}  // namespace kbrotate
