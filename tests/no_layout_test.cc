// The advice of a run that would not switch, followed as a user follows it:
// word for word, the lines it gives written into the list and the words it
// names replaced on the line it names, and nothing else. For every shape of
// configuration and list, each refused run changes nothing, and the advice
// leads to a key that cycles through at least two states back to the start.
#include "cycling/no_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cycling/cycle.h"
#include "fake_system.h"
#include "named_case.h"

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

// The two files as a user has them, and what following one step does.
struct Files {
  std::string list;
  std::string config;
};

// The words of a line before its first "#", each as where it stands.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  const std::string_view code = line.substr(0, line.find('#'));
  std::size_t i = 0;
  while (i < code.size()) {
    while (i < code.size() && (code[i] == ' ' || code[i] == '\t')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < code.size() && code[i] != ' ' && code[i] != '\t') {
      ++i;
    }
    if (i > start) {
      words.push_back(code.substr(start, i - start));
    }
  }
  return words;
}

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

// Does one step of advice that `reader` stands at; false when it reads as
// none of the steps a failure gives.
bool followStep(AdviceReader& reader, Files& files) {
  std::string first;
  std::string second;
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t line = 0;
  if (reader.take("write the list as the lines ")) {
    std::vector<std::string> lines;
    do {
      if (!reader.quoted(first)) {
        return false;
      }
      lines.push_back(first);
    } while (!reader.rest().starts_with(", then ") && reader.take(", "));
    files.list = joined(lines);
    return true;
  }
  if (reader.take("put the line ")) {
    if (!reader.quoted(first) ||
        !reader.take(" alone in a file of its own, load that file from the main configuration, and name it with -c "
                     "instead of this one")) {
      return false;
    }
    files.config = first + "\n";
    return true;
  }
  if (reader.take("put ") && reader.quoted(first)) {
    std::string before;
    std::string after;
    if (reader.take(" before each layout of the list")) {
      before = first;
      if (reader.take(" and ")) {
        if (!reader.quoted(after) || !reader.take(" after it")) {
          return false;
        }
      }
    } else if (reader.take(" after each layout of the list")) {
      after = first;
    } else {
      return false;
    }
    std::vector<std::string> lines = linesOf(files.list);
    for (std::string& each : lines) {
      each.insert(0, before).append(after);
    }
    files.list = joined(lines);
    return true;
  }
  const bool replace = reader.take("replace ");
  const bool move = !replace && reader.take("move what follows ");
  if (!replace && !move) {
    return false;
  }
  // Which words of which line.
  bool last = false;
  if (reader.take("the last word of line ")) {
    last = true;
    a = b = 1;
  } else if (reader.take("the last ")) {
    last = true;
    if (!reader.number(a) || !reader.take(" words of line ")) {
      return false;
    }
    b = 1;
  } else if (reader.take("word ")) {
    if (!reader.number(a) || !reader.take(" of line ")) {
      return false;
    }
    b = a;
  } else {
    return false;
  }
  if (!reader.number(line) || !reader.take(", ") || !reader.quoted(first) || !reader.take(",")) {
    return false;
  }
  std::vector<std::string> lines = linesOf(files.config);
  if (line == 0 || line > lines.size()) {
    return false;
  }
  std::string& target = lines[line - 1];
  const std::vector<std::string_view> words = wordsOf(target);
  // Counted from the start: the last `a` words are those from size - a + 1.
  const std::size_t from = last ? words.size() + 1 - a : a;
  const std::size_t to = last ? words.size() : b;
  if (from == 0 || to > words.size() || from > to) {
    return false;
  }
  const auto start = static_cast<std::size_t>(words[from - 1].data() - target.data());
  const auto end = static_cast<std::size_t>(words[to - 1].data() + words[to - 1].size() - target.data());
  if (target.substr(start, end - start) != first) {
    return false;  // the advice quotes what the line does not hold there
  }
  if (replace) {
    if (!reader.take(" with ") || !reader.quoted(second)) {
      return false;
    }
    target = target.substr(0, start) + second + target.substr(end);
  } else {
    if (!reader.take(" to a line of its own below it")) {
      return false;
    }
    std::string rest = target.substr(end);
    rest.erase(0, rest.find_first_not_of(" \t"));
    target.resize(end);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line), rest);
  }
  files.config = joined(lines);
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

class AdviceTest : public ::testing::TestWithParam<Shape> {};

// Runs the tool on `files` until it switches, following the advice of each
// refusal, then presses on until the file comes back to where it started.
TEST_P(AdviceTest, FollowedAsWrittenGivesAWorkingKey) {
  const Shape& shape = GetParam();
  Files files{shape.list, shape.config};
  std::vector<std::string> refusals;
  for (int press = 0;; ++press) {
    FakeSystem system;
    system.files["/l"] = {files.list};
    system.files["/c"] = {files.config};
    const Status status = cycleKbLayout("/c", "/l", system);
    if (status.ok()) {
      files.config = system.files["/c"].bytes;
      break;
    }
    // A refusal opens nothing for writing and changes nothing.
    EXPECT_EQ(system.writingOpens(), 0);
    EXPECT_EQ(system.files["/c"].bytes, files.config);
    refusals.push_back(status.error().text());
    ASSERT_LT(press, 4) << "still refused after following the advice:\n" << ::testing::PrintToString(refusals);
    ASSERT_TRUE(followAdvice(status.error().text(), shape.way, files))
        << "advice that cannot be followed as written: " << status.error().text();
  }
  ASSERT_FALSE(refusals.empty()) << "the shape switched as it stood";

  // The key now cycles: at least two states, back to the start. The start
  // is the state after the first switch, which also normalises the target
  // lines' white space once.
  const std::string start = files.config;
  std::vector<std::string> states{start};
  for (int press = 0; press < 12; ++press) {
    FakeSystem system;
    system.files["/l"] = {files.list};
    system.files["/c"] = {files.config};
    const Status status = cycleKbLayout("/c", "/l", system);
    ASSERT_TRUE(status.ok()) << "press " << press << ": " << status.error().text();
    files.config = system.files["/c"].bytes;
    if (files.config == start) {
      break;
    }
    states.push_back(files.config);
  }
  EXPECT_EQ(files.config, start) << "the key never came back to the start:\n" << ::testing::PrintToString(states);
  EXPECT_GE(states.size(), 2U);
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
              "kb_layout = \"c, abcdefghijklmnopq\",\n", whole}),
    test::CaseName());

}  // namespace
}  // namespace kbrotate
