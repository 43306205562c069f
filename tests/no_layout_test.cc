// The advice of a run that would not switch, followed as a user follows it:
// the lines it gives copied into the list, in place of the line it names, or
// into a file of their own, and nothing else. For every shape of
// configuration and list, each refused run changes nothing, and the advice
// leads to a key that cycles through at least two states back to the start.
#include "cycling/no_layout.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cycling/cycle.h"
#include "fake_system.h"
#include "named_case.h"
#include "temp_dir.h"
#include "tool_process.h"

namespace kbrotate {
namespace {

using test::FakeSystem;

// Reads the advice of a failure line the way a person reads it: each quote
// ends at the next quote of its kind.
class AdviceReader {
 public:
  explicit AdviceReader(std::string_view text) : text_(text) {}

  // Whether `literal` comes next, which it then passes.
  bool take(std::string_view literal) {
    if (!text_.starts_with(literal)) {
      return false;
    }
    text_.remove_prefix(literal.size());
    return true;
  }

  // The quoted text that comes next.
  bool quoted(std::string& into) {
    std::string_view close;
    if (take("\u00AB")) {
      close = "\u00BB";
    } else if (!text_.empty() && std::string_view("'\"`").find(text_.front()) != std::string_view::npos) {
      close = text_.substr(0, 1);
      text_.remove_prefix(1);
    } else {
      return false;
    }
    const std::size_t end = text_.find(close);
    if (end == std::string_view::npos) {
      return false;
    }
    into = std::string(text_.substr(0, end));
    text_.remove_prefix(end + close.size());
    return true;
  }

  bool number(std::size_t& into) {
    std::size_t digits = 0;
    while (digits < text_.size() && text_[digits] >= '0' && text_[digits] <= '9') {
      ++digits;
    }
    if (digits == 0) {
      return false;
    }
    into = std::stoul(std::string(text_.substr(0, digits)));
    text_.remove_prefix(digits);
    return true;
  }

  [[nodiscard]] std::string_view rest() const { return text_; }

 private:
  std::string_view text_;
};

// The two files as a user has them.
struct Files {
  std::string list;
  std::string config;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// The quoted lines that come next, set apart by ", ".
bool quotedLines(AdviceReader& reader, std::vector<std::string>& lines) {
  std::string line;
  do {
    if (!reader.quoted(line)) {
      return false;
    }
    lines.push_back(line);
  } while (!reader.rest().starts_with(", then ") && reader.take(", "));
  return true;
}

// Does one step of advice that `reader` stands at: the lines it gives
// replace the list, the configuration, or one line of it. False when it
// reads as none of the steps a failure gives.
bool followStep(AdviceReader& reader, Files& files) {
  std::vector<std::string> lines;
  if (reader.take("write the list as the lines ")) {
    if (!quotedLines(reader, lines)) {
      return false;
    }
    files.list = joined(lines);
    return true;
  }
  if (reader.take("put the line ")) {
    if (!quotedLines(reader, lines) || lines.size() != 1 ||
        !reader.take(" alone in a file of its own, load that file from the main configuration, and name it with -c "
                     "instead of this one")) {
      return false;
    }
    files.config = lines[0] + "\n";
    return true;
  }
  std::size_t number = 0;
  if (!reader.take("write line ") || !reader.number(number)) {
    return false;
  }
  const bool keepIndentation = reader.take(", keeping its indentation,");
  const bool one = !reader.take(" as the lines ");
  if ((one && !reader.take(" as ")) || !quotedLines(reader, lines) || (one && lines.size() != 1)) {
    return false;
  }
  std::vector<std::string> config = linesOf(files.config);
  if (number == 0 || number > config.size()) {
    return false;
  }
  const std::string indentation =
      keepIndentation ? config[number - 1].substr(0, config[number - 1].find_first_not_of(" \t")) : "";
  for (std::string& line : lines) {
    line.insert(0, indentation);
  }
  config.erase(config.begin() + static_cast<std::ptrdiff_t>(number - 1));
  config.insert(config.begin() + static_cast<std::ptrdiff_t>(number - 1), lines.begin(), lines.end());
  files.config = joined(config);
  return true;
}

// Which way of a group's advice a user takes.
enum class Way { wholeGroups, singleLayouts };

// Follows the advice in the failure `text`, and where it gives two ways the
// one named for `way`; false when a step cannot be done as it reads.
bool followAdvice(std::string_view text, Way way, Files& files) {
  const std::size_t open = text.find(" (");
  if (open == std::string_view::npos || !text.ends_with(")")) {
    return false;
  }
  // The advice is the last bracket; what it names is quoted, and a quote may
  // hold a bracket: read the reason through to its ": ".
  AdviceReader reader(text.substr(0, text.size() - 1));
  std::string skipped;
  while (!reader.rest().empty()) {
    if (reader.take(" (")) {
      break;
    }
    if (!reader.quoted(skipped)) {
      reader.take(reader.rest().substr(0, 1));
    }
  }
  while (!reader.rest().empty() && !reader.take(": ")) {
    if (!reader.quoted(skipped)) {
      reader.take(reader.rest().substr(0, 1));
    }
  }
  for (;;) {
    const bool whole = reader.take("to switch whole groups, ");
    const bool single = !whole && reader.take("to switch single layouts, ");
    const bool mine =
        (!whole && !single) || (whole && way == Way::wholeGroups) || (single && way == Way::singleLayouts);
    Files changed = files;
    do {
      if (!followStep(reader, changed)) {
        return false;
      }
    } while (reader.take(", then "));
    if (mine) {
      files = changed;
      return true;
    }
    if (!reader.take("; or ")) {
      return false;
    }
  }
}

struct Shape : test::NamedCase<Shape> {
  const char* list;
  const char* config;
  Way way;  // which way of the advice to follow where it gives two
};

constexpr Way whole = Way::wholeGroups;
constexpr Way single = Way::singleLayouts;

// Runs the tool on the shape's files at `configPath` until it switches,
// following the advice of each refusal, then presses on until the file comes
// back to where it started. Each state of the configuration goes through
// `checkState`, and each switch, with the states before and after it,
// through `checkSwitch`.
void expectAWorkingKey(const Shape& shape, const std::string& configPath,
                       const std::function<void(const std::string&)>& checkState,
                       const std::function<void(const std::string&, const std::string&)>& checkSwitch) {
  Files files{shape.list, shape.config};
  std::vector<std::string> refusals;
  for (int press = 0;; ++press) {
    checkState(files.config);
    FakeSystem system;
    system.files["/l"] = {files.list};
    system.files[configPath] = {files.config};
    const Status status = cycleKbLayout(configPath, "/l", system);
    if (status.ok()) {
      checkSwitch(files.config, system.files[configPath].bytes);
      files.config = system.files[configPath].bytes;
      break;
    }
    // A refusal opens nothing for writing and changes nothing.
    EXPECT_EQ(system.writingOpens(), 0);
    EXPECT_EQ(system.files[configPath].bytes, files.config);
    refusals.push_back(status.error().text());
    ASSERT_LT(press, 4) << "still refused after following the advice:\n" << ::testing::PrintToString(refusals);
    ASSERT_TRUE(followAdvice(status.error().text(), shape.way, files))
        << "advice that cannot be followed as written: " << status.error().text();
  }
  ASSERT_FALSE(refusals.empty()) << "the shape switched as it stood";

  // The key now cycles: at least two states, back to the start, which is
  // the state after the first switch.
  const std::string start = files.config;
  std::vector<std::string> states{start};
  for (int press = 0; press < 12; ++press) {
    checkState(files.config);
    FakeSystem system;
    system.files["/l"] = {files.list};
    system.files[configPath] = {files.config};
    const Status status = cycleKbLayout(configPath, "/l", system);
    ASSERT_TRUE(status.ok()) << "press " << press << ": " << status.error().text();
    checkSwitch(files.config, system.files[configPath].bytes);
    files.config = system.files[configPath].bytes;
    if (files.config == start) {
      break;
    }
    states.push_back(files.config);
  }
  EXPECT_EQ(files.config, start) << "the key never came back to the start:\n" << ::testing::PrintToString(states);
  EXPECT_GE(states.size(), 2U);
}

class AdviceTest : public ::testing::TestWithParam<Shape> {};

TEST_P(AdviceTest, FollowedAsWrittenGivesAWorkingKey) {
  expectAWorkingKey(
      GetParam(), "/c", [](const std::string&) {}, [](const std::string&, const std::string&) {});
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, AdviceTest,
    ::testing::Values(
        Shape{"lua_quoted_with_a_comma", "us\nde\n",
              "hl.config({\n    input = {\n        kb_layout = \"us\",\n    },\n})\n", whole},
        Shape{"sway_quoted", "us\nde\n", "input type:keyboard {\n    xkb_layout \"us\"\n}\n", whole},
        Shape{"sway_one_line_device", "gb\nus\n", "input \"76:620:Magic_Keyboard\" xkb_layout \"gb\"\n", whole},
        Shape{"glued_to_the_key", "us\nde\n", "input {\n    kb_layout=us\n}\n", whole},
        Shape{"group_whole", "us\nru\n", "input {\n    kb_layout = us,ru\n}\n", whole},
        Shape{"group_single", "us\nru\n", "input {\n    kb_layout = us,ru\n}\n", single},
        Shape{"group_second_listed_whole", "de\nfr\n", "xkb_layout \"us,fr\"\n", whole},
        Shape{"group_second_listed_single", "de\nfr\n", "xkb_layout \"us,fr\"\n", single},
        Shape{"single_quoted_group_whole", "us\nnp\n", "kb_layout = 'us,np'\n", whole},
        Shape{"single_quoted_group_single", "us\nnp\n", "kb_layout = 'us,np'\n", single},
        Shape{"group_with_variants_whole", "us\nch(fr)\nru(phonetic)\n", "kb_layout = us,ch(fr),ru(phonetic)\n", whole},
        Shape{"group_with_variants_single", "us\nch(fr)\nru(phonetic)\n", "kb_layout = us,ch(fr),ru(phonetic)\n",
              single},
        Shape{"nix_group_whole", "us\nru\n", "    input = {\n      kb_layout = \"us,ru\";\n    };\n", whole},
        Shape{"nix_group_single", "us\nru\n", "    input = {\n      kb_layout = \"us,ru\";\n    };\n", single},
        Shape{"wayfire_group_whole", "us\nbg\n", "[input]\nxkb_layout = us,bg\nxkb_variant = ,phonetic\n", whole},
        Shape{"wayfire_group_single", "us\nbg\n", "[input]\nxkb_layout = us,bg\nxkb_variant = ,phonetic\n", single},
        Shape{"spaced_group_whole", "us\nde\n", "kb_layout = us, lt\n", whole},
        Shape{"spaced_group_single", "us\nde\n", "kb_layout = us, lt\n", single},
        Shape{"lua_spaced_group_whole", "us\nara\n", "input = {\n    kb_layout = \"us, ara\",\n}\n", whole},
        Shape{"lua_spaced_group_single", "us\nara\n", "input = {\n    kb_layout = \"us, ara\",\n}\n", single},
        // The state the advice of a group once led to: the group alone in the list.
        Shape{"group_alone_in_the_list_whole", "us,ru\n", "kb_layout = us,ru\n", whole},
        Shape{"group_alone_in_the_list_single", "us,ru\n", "kb_layout = us,ru\n", single},
        Shape{"lua_comment_after_the_value", "\"us\",\n\"de\",\n", "        kb_layout = \"us\", -- laptop\n", whole},
        Shape{"lua_comment_after_a_bare_list", "us\nde\n", "        kb_layout = \"us\", -- laptop\n", whole},
        Shape{"lua_setting_on_one_line", "us\nde\n", "hl.config({ input = { kb_layout = \"us\" } })\n", whole},
        Shape{"glued_group_whole", "us\nru\n", "input {\n    kb_layout=us,ru\n}\n", whole},
        Shape{"glued_group_single", "us\nru\n", "input {\n    kb_layout=us,ru\n}\n", single},
        Shape{"lua_device_on_one_line_whole", "us\nru\n", "hl.device({ name = \"kbd\", kb_layout = \"us,ru\" })\n",
              whole},
        Shape{"lua_device_on_one_line_single", "us\nru\n", "hl.device({ name = \"kbd\", kb_layout = \"us,ru\" })\n",
              single},
        Shape{"sway_block_on_one_line_whole", "us\nru\n", "input \"1:1:AT_Keyboard\" { xkb_layout us,ru }\n", whole},
        Shape{"sway_block_on_one_line_single", "us\nru\n", "input \"1:1:AT_Keyboard\" { xkb_layout us,ru }\n", single},
        Shape{"lua_group_with_a_comment_whole", "tr\nus\n", "\tkb_layout = \"tr,us\",  -- Turkish Q; Alt+Shift: US\n",
              whole},
        Shape{"lua_group_with_a_comment_single", "tr\nus\n", "\tkb_layout = \"tr,us\",  -- Turkish Q; Alt+Shift: US\n",
              single},
        Shape{"nix_dotted_key", "gb\nus\n", "        input.kb_layout = \"gb\";\n", whole},
        // Two groups, on two lines: each is mended in turn.
        Shape{"two_groups_single", "us\nru\nde\nfr\n", "kb_layout = us,ru\ndevice {\n    kb_layout = de,fr\n}\n",
              single},
        Shape{"sway_command", "us\nde\n",
              "bindsym $mod+F1 exec swaymsg input type:keyboard xkb_layout us && pkill -RTMIN+1 waybar\n", whole},
        Shape{"sway_command_quoted", "us\nde\n", "bindsym $mod+F1 exec swaymsg 'input * xkb_layout us'\n", whole},
        Shape{"hyprctl_command", "us\nru\n",
              "bind = SUPER, F1, exec, hyprctl keyword input:kb_layout us && notify-send 'English'\n", whole},
        // A device block written another way while the main block moves.
        Shape{"lua_device_block_left_behind", "\"us\",\n\"de\",\n",
              "    input = {\n        kb_layout = \"us\",\n    },\nhl.device({\n    name = \"kbd\",\n"
              "    kb_layout = \"de\"\n})\n",
              whole},
        Shape{"lua_both_blocks_with_a_bare_list", "us\nde\n",
              "    input = {\n        kb_layout = \"us\",\n    },\nhl.device({\n    name = \"kbd\",\n"
              "    kb_layout = \"de\"\n})\n",
              whole},
        Shape{"lua_device_block_with_a_comment_left_behind", "\"us\",\n\"de\",\n",
              "    input = {\n        kb_layout = \"us\",\n    },\nhl.device({\n    name = \"kbd\",\n"
              "    kb_layout = \"de\" -- the desk\n})\n",
              whole},
        Shape{"device_group_left_behind", "us\nde\n",
              "input {\n    kb_layout = us\n}\ndevice {\n    name = kbd\n    kb_layout = us,ru\n}\n", whole},
        Shape{"repeated_layout", "us\nus\nde\n", "kb_layout = us\n", whole},
        Shape{"a_long_list", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "kb_layout = \"c\",\n", whole},
        // The advice shapes the list after a group it joins from the line's
        // words, one too long to be held inside a string of its own.
        Shape{"a_long_list_and_a_long_spaced_group", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n",
              "kb_layout = \"c, abcdefghijklmnopq\",\n", whole},
        // A line that sets no layout gets the list's first, written as the
        // line writes values.
        Shape{"empty_value", "us\nde\n", "input {\n    kb_layout =\n}\n", whole},
        Shape{"empty_value_glued_to_the_key", "us\nde\n", "input {\n    kb_layout= # laptop\n}\n", whole},
        Shape{"empty_quoted_value", "us\nde\n", "input * xkb_layout \"\"\n", whole},
        Shape{"empty_value_with_a_tab", "\"us\",\n\"de\",\n", "\t\tkb_layout = \"\",\n", whole},
        // Outside a Lua file "--" starts no comment.
        Shape{"hyprctl_batch_command", "us\nde\n",
              "bind = SUPER, F1, exec, hyprctl --batch \"keyword input:kb_layout de\"\n", whole}),
    test::CaseName());

// The luac5.4 that checks a Lua configuration, or an empty text when it is
// not installed.
std::string luac() {
  const char* const path = "/usr/bin/luac5.4";
  return ::access(path, X_OK) == 0 ? path : "";
}

// `config` is Lua that luac5.4 takes.
void expectLua(const std::string& config) {
  const test::TempDir dir;
  test::writeFile(dir / "c.lua", config);
  test::Invocation invocation;
  invocation.binary = luac();
  invocation.argv0 = invocation.binary;
  invocation.args = {"-p", dir / "c.lua"};
  const test::Outcome outcome = test::runTool(invocation);
  EXPECT_EQ(outcome.status, 0) << "not Lua: " << outcome.err << "\n" << config;
}

// What a line holds before its first "--", which the fixtures below use only
// to start a comment.
std::string codeOf(const std::string& line) { return line.substr(0, line.find("--")); }

// A switch changes the code of the lines it changes, never only a comment.
void expectCodeSwitched(const std::string& before, const std::string& after) {
  const std::vector<std::string> old = linesOf(before);
  const std::vector<std::string> now = linesOf(after);
  ASSERT_EQ(old.size(), now.size());
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (old[i] != now[i]) {
      EXPECT_NE(codeOf(old[i]), codeOf(now[i])) << "a switch inside a comment: " << old[i];
    }
  }
}

class LuaAdviceTest : public ::testing::TestWithParam<Shape> {};

// The same in a Lua file, where "--" starts a comment: every state of the
// file is Lua, and every switch changes code.
TEST_P(LuaAdviceTest, FollowedAsWrittenGivesAWorkingKey) {
  if (luac().empty()) {
    GTEST_SKIP() << "luac5.4, which checks each state, is not installed (Debian package lua5.4)";
  }
  expectAWorkingKey(GetParam(), "/c.lua", expectLua, expectCodeSwitched);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LuaAdviceTest,
    ::testing::Values(
        // A comment that names a layout of the list, the line's own not in it.
        Shape{"a_comment_naming_another_layout", "fr\nde\n",
              "hl.config({\n    input = {\n        kb_layout = \"us\", -- or \"de\", etc.\n    },\n})\n", whole},
        Shape{"a_comment_holding_commas", "us\ndk\neu\n",
              "hl.config({\n    input = {\n        kb_layout = \"us\", --,dk,eu\",\n    },\n})\n", whole},
        // The run that once switched the comment and exited 0.
        Shape{"a_comment_ending_in_a_listed_layout", "\"us\",\n\"de\",\n",
              "hl.config({\n    input = {\n        kb_layout = \"us\", -- or \"de\",\n    },\n})\n", whole},
        Shape{"a_comment_after_the_value", "\"us\",\n\"de\",\n",
              "hl.config({ input = {\n        kb_layout = \"us\", -- laptop\n} })\n", whole},
        Shape{"a_comment_after_the_value_and_a_bare_list", "us\nde\n",
              "hl.config({ input = {\n        kb_layout = \"us\", -- laptop\n} })\n", whole},
        Shape{"a_block_comment_after_the_value", "us\nde\n",
              "hl.config({ input = {\n    kb_layout = \"us\", --[[ or \"de\" ]]\n} })\n", whole},
        // A setting inside a block comment above stays as it is.
        Shape{"a_block_comment_above", "\"us\",\n\"de\",\n",
              "--[==[\n    kb_layout = \"de\",\n]==]\nhl.config({ input = {\n    kb_layout = \"us\", -- or \"de\",\n} "
              "})\n",
              whole},
        Shape{"quoted_with_a_comma", "us\nde\n",
              "hl.config({\n    input = {\n        kb_layout  = \"us\",\n    },\n})\n", whole},
        Shape{"a_setting_on_one_line", "us\nde\n", "hl.config({ input = { kb_layout = \"us\" } })\n", whole},
        Shape{"a_spaced_group_whole", "us\nara\n", "hl.config({ input = {\n    kb_layout = \"us, ara\",\n} })\n",
              whole},
        Shape{"a_spaced_group_single", "us\nara\n", "hl.config({ input = {\n    kb_layout = \"us, ara\",\n} })\n",
              single},
        Shape{"a_device_on_one_line_whole", "us\nru\n", "hl.device({ name = \"kbd\", kb_layout = \"us,ru\" })\n",
              whole},
        Shape{"a_device_on_one_line_single", "us\nru\n", "hl.device({ name = \"kbd\", kb_layout = \"us,ru\" })\n",
              single},
        Shape{"a_group_with_a_comment_whole", "tr\nus\n",
              "hl.config({ input = {\n\tkb_layout = \"tr,us\",  -- Turkish Q; Alt+Shift: US\n} })\n", whole},
        Shape{"a_group_with_a_comment_single", "tr\nus\n",
              "hl.config({ input = {\n\tkb_layout = \"tr,us\",  -- Turkish Q; Alt+Shift: US\n} })\n", single},
        Shape{"a_device_block_left_behind", "\"us\",\n\"de\",\n",
              "hl.config({\n    input = {\n        kb_layout = \"us\",\n    },\n})\nhl.device({\n    name = \"kbd\",\n"
              "    kb_layout = \"de\"\n})\n",
              whole},
        Shape{"both_blocks_with_a_bare_list", "us\nde\n",
              "hl.config({\n    input = {\n        kb_layout = \"us\",\n    },\n})\nhl.device({\n    name = \"kbd\",\n"
              "    kb_layout = \"de\"\n})\n",
              whole},
        Shape{"a_device_block_with_a_comment_left_behind", "\"us\",\n\"de\",\n",
              "hl.config({\n    input = {\n        kb_layout = \"us\",\n    },\n})\nhl.device({\n    name = \"kbd\",\n"
              "    kb_layout = \"de\" -- the desk\n})\n",
              whole},
        Shape{"an_empty_value", "us\nde\n", "hl.config({ input = {\n    kb_layout = \"\",\n} })\n", whole},
        Shape{"an_empty_value_with_a_comment", "us\nde\n",
              "hl.config({ input = {\n    kb_layout = \"\", -- pick one\n} })\n", whole},
        Shape{"a_long_list", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "hl.config({ input = {\n    kb_layout = \"c\",\n} })\n",
              whole}),
    test::CaseName());

}  // namespace
}  // namespace kbrotate
