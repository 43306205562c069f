// A key press that would not move the layout as the user means it says so:
// when no target line would move, or one that holds a layout of the list
// written another way would stay behind, the built tool fails with a line
// that names the file's line, its word and what to write instead, and leaves
// the file as it was, without a change event. The line stays short whatever
// the files hold.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
  // The failure after "Error cycling keyboard layout: ", with LIST and
  // CONFIG standing for the two paths.
  const char* failure;
};

// `pattern` with LIST and CONFIG replaced by the two paths.
std::string withPaths(std::string pattern, const std::string& list, const std::string& config) {
  for (const auto& [name, path] : {std::pair<std::string, std::string>{"LIST", list}, {"CONFIG", config}}) {
    for (std::size_t at = pattern.find(name); at != std::string::npos; at = pattern.find(name, at + path.size())) {
      pattern.replace(at, name.size(), path);
    }
  }
  return pattern;
}

class NoLayoutTest : public test::ToolTest, public ::testing::WithParamInterface<NoLayoutCase> {};

TEST_P(NoLayoutTest, FailsAndLeavesTheFileAlone) {
  const NoLayoutCase& c = GetParam();
  writeFile(layouts, c.layouts);
  writeFile(config, c.config);
  ageConfig();
  const ino_t inode = test::statOf(config).st_ino;
  test::ChangeEvents events(config);
  // A case whose failure names CONFIG.lua names the file by a link that
  // ends in ".lua", and is read as Lua.
  const bool lua = std::string_view(c.failure).find("CONFIG.lua") != std::string_view::npos;
  ASSERT_TRUE(!lua || ::symlink(config.c_str(), (config + ".lua").c_str()) == 0);

  const Outcome outcome = runTool(lua ? tool({"-c", config + ".lua"}) : tool());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: " + withPaths(c.failure, layouts, config) + "\n");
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
                     "no layout of LIST is in CONFIG: line 3 ends in '\"us\",', and the list has 'us', 'de' (the list "
                     "must write a layout as the line does: write the list as the lines '\"us\",', '\"de\",')"},
        // A value in single quotes is quoted with double ones.
        NoLayoutCase{
            "a_group_in_single_quotes", "us\nnp\n", "kb_layout = 'us,np'\n",
            "no layout of LIST is in CONFIG: line 1 ends in \"'us,np'\", and the list has 'us', 'np' (a "
            "group is matched whole, as one layout: to switch whole groups, write the list as the lines "
            "\"'us,np'\", \"'np,us'\"; or to switch single layouts, write line 1 as \"kb_layout = 'us'\", then "
            "write the list as the lines \"'us'\", \"'np'\")"},
        NoLayoutCase{
            "a_group_written_with_a_space", "us\nara\n", "input = {\n    kb_layout = \"us, ara\",\n}\n",
            "no layout of LIST is in CONFIG: line 2 ends in 'ara\",', and the list has 'us', 'ara' (a group "
            "is one word, without spaces: to switch whole groups, write line 2 as '    kb_layout = \"us,ara\",', "
            "then write the list as the lines '\"us,ara\",', '\"ara,us\",'; or to switch single layouts, "
            "write line 2 as '    kb_layout = \"us\",', then write the list as the lines '\"us\",', "
            "'\"ara\",')"},
        NoLayoutCase{"a_comment_after_the_value", "\"us\",\n\"de\",\n", "  kb_layout = \"us\", -- main board\n",
                     "no layout of LIST is in CONFIG: line 1 ends in 'board', and the list has '\"us\",', '\"de\",' "
                     "(the layout must be the last word before any '#': write line 1 as the lines '  kb_layout = "
                     "\"us\",', '  -- main board')"},
        // In a Lua file "--" starts a comment, and a tab in the indentation
        // is left out of the lines to write.
        NoLayoutCase{"a_lua_comment_after_the_value", "\"us\",\n\"de\",\n",
                     "hl.config({ input = {\n\tkb_layout = \"us\", -- or \"de\",\n} })\n",
                     "no layout of LIST is in CONFIG.lua: line 2 ends in a comment, and the list has '\"us\",', "
                     "'\"de\",' (a comment after the layout goes on a line of its own: write line 2, keeping its "
                     "indentation, as the lines 'kb_layout = \"us\",', '-- or \"de\",')"},
        NoLayoutCase{"a_lua_setting_in_a_block_comment", "\"us\",\n\"de\",\n",
                     "--[[\nhl.config({ input = {\n  kb_layout = \"us\",\n} })\n]]\n",
                     "no layout of LIST is in CONFIG.lua: kb_layout stands only in comments, as on line 3"},
        NoLayoutCase{"a_variable", "us\nde\n", "input type:keyboard xkb_layout $layout\n",
                     "no layout of LIST is in CONFIG: line 1 ends in '$layout', a variable or a template, and the "
                     "tool switches only a layout written on the line"},
        NoLayoutCase{"a_template", "us\nde\n", "kb_layout = {{ .layout }}\n",
                     "no layout of LIST is in CONFIG: line 1 ends in '}}', a variable or a template, and the tool "
                     "switches only a layout written on the line"},
        NoLayoutCase{"a_lua_variable", "us\nde\n", "hl.config({ input = {\n  kb_layout = host.kb_layout,\n} })\n",
                     "no layout of LIST is in CONFIG.lua: line 2 ends in 'host.kb_layout,', a variable or a "
                     "template, and the tool switches only a layout written on the line"},
        NoLayoutCase{"a_layout_inside_a_command", "us\nde\n",
                     "bindsym $mod+F1 exec swaymsg input type:keyboard xkb_layout us && pkill -RTMIN+1 waybar\n",
                     "no layout of LIST is in CONFIG: line 1 ends in 'waybar', and the list has 'us', 'de' (a layout "
                     "inside a command cannot be switched: put the line 'input type:keyboard xkb_layout us' alone "
                     "in a file of its own, load that file from the main configuration, and name it with -c "
                     "instead of this one)"},
        NoLayoutCase{"only_commented_out", "us\nde\n", "a = 1\n# kb_layout = us\n",
                     "no layout of LIST is in CONFIG: kb_layout stands only in comments, as on line 2"},
        // Five layouts are all named.
        NoLayoutCase{"no_value", "us\nde\nfr\nit\nes\n", "kb_layout =\n",
                     "no layout of LIST is in CONFIG: line 1 sets no layout, and the list has 'us', 'de', 'fr', "
                     "'it', 'es' (the line must hold a layout of the list: write line 1 as 'kb_layout = us')"},
        // A layout written another way is named before a line with no value,
        // which is named before another word.
        NoLayoutCase{"a_written_layout_before_an_empty_value", "us\nde\n",
                     "kb_layout = fr\nkb_layout =\nxkb_layout \"de\"\n",
                     "no layout of LIST is in CONFIG: line 3 ends in '\"de\"', and the list has 'us', 'de' (the list "
                     "must write a layout as the line does: write the list as the lines '\"us\"', '\"de\"')"},
        NoLayoutCase{"an_empty_value_before_another_word", "us\nde\n", "kb_layout = fr\nkb_layout =\n",
                     "no layout of LIST is in CONFIG: line 2 sets no layout, and the list has 'us', 'de' (the line "
                     "must hold a layout of the list: write line 2 as 'kb_layout = us')"},
        // A binding that names the list is no setting: it gets no layout.
        NoLayoutCase{"a_binding_that_names_the_list", "us\nde\n",
                     "bind = SUPER, space, exec, kbrotate -l ~/.config/hypr/kb_layouts.txt\nkb_layout = fr\n",
                     "no layout of LIST is in CONFIG: line 1 ends in '~/.config/hypr/kb_layouts.txt', and the list "
                     "has 'us', 'de'"},
        // The setting a command sets, for a file of its own.
        NoLayoutCase{"a_hyprctl_keyword", "us\nde\n",
                     "bind = SUPER, F1, exec, hyprctl keyword input:kb_layout us && notify-send x\n",
                     "no layout of LIST is in CONFIG: line 1 ends in 'x', and the list has 'us', 'de' (a layout inside "
                     "a command cannot be switched: put the line 'input:kb_layout = us' alone in a file of its own, "
                     "load that file from the main configuration, and name it with -c instead of this one)"},
        NoLayoutCase{"a_quoted_swaymsg", "us\nde\n", "bindsym $mod+F1 exec swaymsg 'input * xkb_layout us'\n",
                     "no layout of LIST is in CONFIG: line 1 ends in \"us'\", and the list has 'us', 'de' (a layout "
                     "inside a command cannot be switched: put the line 'input * xkb_layout us' alone in a file of its "
                     "own, load that file from the main configuration, and name it with -c instead of this one)"},
        NoLayoutCase{"another_program_in_a_binding", "us\nde\n",
                     "bind = SUPER, F2, exec, setlayout kb_layout us && x\n",
                     "no layout of LIST is in CONFIG: line 1 ends in 'x', and the list has 'us', 'de' (a layout inside "
                     "a command cannot be switched: put the line 'kb_layout us' alone in a file of its own, load that "
                     "file from the main configuration, and name it with -c instead of this one)"},
        // A group of one layout twice has one order; with no other layout
        // in the list, nothing can be said to switch to.
        NoLayoutCase{"a_group_of_one_layout_twice", "us\nde\n", "kb_layout = us,us\n",
                     "no layout of LIST is in CONFIG: line 1 ends in 'us,us', and the list has 'us', 'de' (a group is "
                     "matched whole, as one layout: to switch single layouts, write line 1 as 'kb_layout = us')"},
        NoLayoutCase{"the_same_group_alone_in_the_list", "us,us\n", "kb_layout = us,us\n",
                     "no layout of LIST would change in CONFIG: line 1 holds 'us,us', the only layout of the list, and "
                     "a switch needs a second one"},
        NoLayoutCase{"a_quoted_group", "us,ru\nru,us\n", "xkb_layout \"us,ru\"\n",
                     "no layout of LIST is in CONFIG: line 1 ends in '\"us,ru\"', and the list has 'us,ru', 'ru,us' "
                     "(the list must write a layout as the line does: write the list as the lines '\"us,ru\"', "
                     "'\"ru,us\"')"},
        NoLayoutCase{"a_group_after_a_layout", "us\nde\n", "kb_layout = de us,ru\n",
                     "no layout of LIST is in CONFIG: line 1 ends in 'us,ru', and the list has 'us', 'de' (the layout "
                     "must be the last word before any '#': write line 1 as the lines 'kb_layout = de', 'us,ru')"},
        // A layout that is not in the list, before a comment: the line gets
        // the list's first, and the comment a line of its own.
        NoLayoutCase{"a_lua_comment_after_a_layout_not_in_the_list", "fr\nde\n",
                     "hl.config({ input = {\n    kb_layout = \"us\", -- or \"de\", etc.\n} })\n",
                     "no layout of LIST is in CONFIG.lua: line 2 ends in a comment, and the list has 'fr', 'de' (the "
                     "line must hold a layout of the list, and a comment after it a line of its own: write line 2 as "
                     "the lines '    kb_layout = \"fr\",', '    -- or \"de\", etc.', then write the list as the lines "
                     "'\"fr\",', '\"de\",')"},
        NoLayoutCase{"an_empty_lua_value", "us\nde\n", "hl.config({ input = {\n  kb_layout = \"\",\n} })\n",
                     "no layout of LIST is in CONFIG.lua: line 2 sets no layout, and the list has 'us', 'de' (the "
                     "line must hold a layout of the list: write line 2 as '  kb_layout = \"us\",', then write the "
                     "list as the lines '\"us\",', '\"de\",')"},
        // A wrong -c: not even its line ends are made single line feeds.
        NoLayoutCase{"no_target_line", "us\nde\n", "a = 1\r\nb = 2",
                     "no layout of LIST is in CONFIG: no line holds kb_layout"},
        NoLayoutCase{"a_layout_not_in_a_long_list", "a\nb\nc\nd\ne\nf\ng\n", "kb_layout = fr\n",
                     "no layout of LIST is in CONFIG: line 1 ends in 'fr', and the list has 'a', 'b', 'c', 'd', 'e' "
                     "and 2 more"},
        // The line with advice is named, not the first target line.
        NoLayoutCase{"the_line_with_advice", "us\nde\n", "kb_layout = fr\nxkb_layout \"de\"\n",
                     "no layout of LIST is in CONFIG: line 2 ends in '\"de\"', and the list has 'us', 'de' (the list "
                     "must write a layout as the line does: write the list as the lines '\"us\"', '\"de\"')"},
        // Nothing would change: the file's layout follows itself.
        NoLayoutCase{"a_list_of_one_layout", "us\n", "input {\n    kb_layout = us\n}\n",
                     "no layout of LIST would change in CONFIG: line 2 holds 'us', the only layout of the list, and a "
                     "switch needs a second one"},
        NoLayoutCase{"a_group_alone_in_the_list", "us,ru\n", "kb_layout = us,ru\r\n",
                     "no layout of LIST would change in CONFIG: line 1 holds 'us,ru', which the list follows with "
                     "itself, and the list has 'us,ru' (a group is matched whole, as one layout: to switch whole "
                     "groups, write the list as the lines 'us,ru', 'ru,us'; or to switch single layouts, write line "
                     "1 as 'kb_layout = us', then write the list as the lines 'us', 'ru')"},
        // A line written another way would stay behind while another moves.
        NoLayoutCase{"a_device_block_written_another_way", "\"us\",\n\"de\",\n",
                     "    input = {\n        kb_layout = \"us\",\n    },\nhl.device({\n    name = \"kbd\",\n"
                     "    kb_layout = \"de\"\n})\n",
                     "a layout of LIST written another way would stay behind in CONFIG: line 6 ends in '\"de\"', and "
                     "the list has '\"us\",', '\"de\",' (the other lines write it as the list does: write line 6 "
                     "as '    kb_layout = \"de\",')"},
        NoLayoutCase{"a_device_block_with_a_group", "us\nde\n",
                     "input {\n    kb_layout = us\n}\ndevice {\n    name = kbd\n    kb_layout = us,ru\n}\n",
                     "a layout of LIST written another way would stay behind in CONFIG: line 6 ends in 'us,ru', and "
                     "the list has 'us', 'de' (a group is matched whole, as one layout: write line 6 as '    "
                     "kb_layout = us')"}),
    test::CaseName());

using BoundTest = test::ToolTest;

// One target line of 200 words of 300 bytes each: the failure quotes at most
// 100 bytes of a word and says how much it left out, and advice about words
// too long to quote names them by their place.
TEST_F(BoundTest, AFailureLineQuotesAtMostAPartOfEachWord) {
  std::string line = "kb_layout =";
  for (int i = 0; i < 200; ++i) {
    line += " " + std::string(298, static_cast<char>('a' + i % 26)) + (i < 199 ? "," : "x");
  }
  writeFile(config, line + "\n");
  const std::string lastWord = std::string(100, static_cast<char>('a' + 199 % 26));
  Outcome outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: no layout of " + layouts + " is in " + config +
                             ": line 1 ends in '" + lastWord + "' and 199 bytes more, and the list has 'us', 'de'\n");

  // The same line as a group written with spaces, its first layout listed.
  line.replace(line.find(" a"), 300, " us,");
  writeFile(config, line + "\n");
  outcome = runTool(tool());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: no layout of " + layouts + " is in " + config +
                             ": line 1 ends in '" + lastWord +
                             "' and 199 bytes more, and the list has 'us', 'de' (a group is one word, without "
                             "spaces: to switch single layouts, write line 1 as 'kb_layout = us')\n");
  EXPECT_LT(outcome.out.size(), 4096U);
}

// A line too long to quote whole is named by the place of the words that
// change: the word replaced, or the word after which the rest of the line
// moves to a line of its own.
TEST_F(BoundTest, ALineTooLongToQuoteIsNamedByItsPlace) {
  const std::string note = std::string(120, 'n');
  struct {
    const char* layouts;
    std::string config;
    std::string advice;
  } const cases[] = {
      {"us\nru\n", "kb_layout = us,ru # " + note + "\n",
       "a group is matched whole, as one layout: to switch whole groups, write the list as the lines 'us,ru', "
       "'ru,us'; or to switch single layouts, replace the last word of line 1, 'us,ru', with 'us'"},
      {"\"us\",\n\"de\",\n", "kb_layout = \"us\", -- " + note + "\n",
       "the layout must be the last word before any '#': move what follows word 3 of line 1, '\"us\",', to a line "
       "of its own below it"},
      {"us\nde\n", "kb_layout = us, lt # " + note + "\n",
       "a group is one word, without spaces: to switch whole groups, replace the last 2 words of line 1, 'us, lt', "
       "with 'us,lt', then write the list as the lines 'us,lt', 'lt,us'; or to switch single layouts, replace the "
       "last 2 words of line 1, 'us, lt', with 'us'"},
      {"us\nde\n", "kb_layout = us, lt, ua, fr } # " + note + "\n",
       "the layout must be the last word before any '#': move what follows word 3 of line 1, 'us,', to a line of its "
       "own below it, then write the list as the lines 'us,', 'de,'"},
  };
  for (const auto& c : cases) {
    writeFile(layouts, c.layouts);
    writeFile(config, c.config);
    const Outcome outcome = runTool(tool());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.out.ends_with(" (" + c.advice + ")\n")) << outcome.out;
  }
}

// Advice writes a list of up to 16 lines; a longer one it leaves out. A
// layout that follows itself but cannot be quoted whole gets no advice.
TEST_F(BoundTest, AListOfSixteenLinesIsWrittenAndALongerOneIsNot) {
  writeFile(config, "kb_layout = \"a\",\n");
  std::string list;
  for (char name = 'a'; name < 'a' + 16; ++name) {
    list += std::string(1, name) + "\n";
  }
  writeFile(layouts, list);
  Outcome outcome = runTool(tool());
  EXPECT_TRUE(outcome.out.ends_with("'\"o\",', '\"p\",')\n")) << outcome.out;
  writeFile(layouts, list + "q\n");
  outcome = runTool(tool());
  EXPECT_TRUE(outcome.out.ends_with("and 12 more\n")) << outcome.out;

  const std::string longName(101, 'l');
  writeFile(layouts, longName + "\n" + longName + "\nb\n");
  writeFile(config, "kb_layout = " + longName + "\n");
  outcome = runTool(tool());
  EXPECT_EQ(outcome.out, "Error cycling keyboard layout: no layout of " + layouts + " would change in " + config +
                             ": line 1 holds '" + longName.substr(0, 100) +
                             "' and 1 bytes more, which the list "
                             "follows with itself, and the list has '" +
                             longName.substr(0, 100) +
                             "' and 1 bytes "
                             "more, '" +
                             longName.substr(0, 100) + "' and 1 bytes more, 'b'\n");
}

// Paths long enough to take the line past 4096 bytes: it is cut there and
// says how much it left out.
TEST_F(BoundTest, AFailureLineHoldsAtMost4096Bytes) {
  std::string deep = dir / "";
  while (deep.size() < 3000) {
    deep += std::string(200, 'd') + "/";
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  const std::string longConfig = deep + "inputs.conf";
  const std::string longList = deep + "kb_layouts.txt";
  writeFile(longConfig, "kb_layout = fr\n");
  writeFile(longList, "us\nde\n");
  const Outcome outcome = runTool(tool({"-c", longConfig, "-l", longList}));
  EXPECT_EQ(outcome.status, 1);
  const std::string whole = "Error cycling keyboard layout: no layout of " + longList + " is in " + longConfig +
                            ": line 1 ends in 'fr', and the list has 'us', 'de'";
  const std::string cut = whole.substr(0, 4096 - 32);
  EXPECT_EQ(outcome.out, cut + " ... (" + std::to_string(whole.size() - cut.size()) + " bytes more)\n");
  EXPECT_LE(outcome.out.size(), 4097U);
}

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

// Where at least one target line moves to another layout and no other holds
// one written another way, the run goes through: a target line that does not
// move keeps its bytes, only its line end made a single line feed.
TEST_F(SwitchTest, ALayoutOnAnyTargetLineIsEnough) {
  struct {
    const char* layouts;
    const char* config;
    const char* switched;
  } const cases[] = {
      {"\"us\",\n\"de\",\n", "    kb_layout = \"us\",\n", "    kb_layout = \"de\",\n"},
      {"us\nde\n", "kb_layout  =  fr\r\nkb_layout  =  us\r\n", "kb_layout  =  fr\nkb_layout = de\n"},
      // The layout kept in the main file, whose key binding names the list.
      {"us\nde\n",
       "input {\n    kb_layout = us\n}\nbind = SUPER, space, exec, kbrotate -l ~/kb_layouts.txt && notify-send "
       "\"kb_layout:  switched   (see  log)\"\n",
       "input {\n    kb_layout = de\n}\nbind = SUPER, space, exec, kbrotate -l ~/kb_layouts.txt && notify-send "
       "\"kb_layout:  switched   (see  log)\"\n"},
      // Bindings that set a layout move with the setting, as they always did.
      {"us\nru\n", "input {\n    kb_layout = us\n}\nbind=SUPER,A,exec,hyprctl keyword input:kb_layout ru\n",
       "input {\n    kb_layout = ru\n}\nbind=SUPER,A,exec,hyprctl keyword input:kb_layout us\n"},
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
