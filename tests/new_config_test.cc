// The new content of the configuration: what it holds, and how it says where
// it differs from the previous one, which is all the writer gets to go by.
#include "cycling/new_config.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bytes.h"
#include "cycling/text_file.h"
#include "fake_system.h"
#include "named_case.h"
#include "plain_rewrite.h"

namespace kbrotate {
namespace {

using test::layoutsOf;
using test::newContentOf;

// Checks that the new content made from `previous` is `expected`, and that
// what the writer relies on holds: it differs exactly when a byte does, and
// when none does, it starts at the previous end with nothing after; the
// bytes before `first` are the previous ones and the byte at it differs;
// the last sharedTail bytes are the same in both, and when the sizes match,
// the byte before them differs, so the write is no longer than the change.
void expectNewContent(std::string_view previous, const LayoutList& layouts, const std::string& expected,
                      Syntax syntax = Syntax::plain) {
  Result<RewrittenConfig> rewritten = rewriteConfig(previous, layouts, syntax);
  ASSERT_TRUE(rewritten.ok()) << rewritten.error().text();
  const NewContent& content = rewritten.value().content;
  const std::string made = newContentOf(previous, content);
  ASSERT_EQ(made, expected) << ::testing::PrintToString(std::string(previous));
  EXPECT_EQ(content.differsFrom(previous.size()), made != previous);
  if (made == previous) {
    EXPECT_EQ(content.first, previous.size());
    EXPECT_EQ(content.tail.size(), 0U);
    return;
  }
  EXPECT_EQ(content.size(), made.size());
  const std::size_t first = content.first;
  ASSERT_LE(first, std::min(previous.size(), made.size()));
  if (first < previous.size() && first < made.size()) {
    EXPECT_NE(previous[first], made[first]) << "first change at " << first;
  }
  const std::size_t tail = content.sharedTail;
  ASSERT_LE(tail, std::min(previous.size(), made.size()) - first);
  EXPECT_EQ(previous.substr(previous.size() - tail), std::string_view(made).substr(made.size() - tail));
  if (previous.size() == made.size()) {
    ASSERT_LT(first + tail, made.size());
    EXPECT_NE(previous[made.size() - tail - 1], made[made.size() - tail - 1]) << "shared tail of " << tail;
  }
}

struct RewriteCase : test::NamedCase<RewriteCase> {
  std::string config;
  std::string rewritten;
};

class RewriteConfigTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteConfigTest, Rewrites) {
  expectNewContent(GetParam().config, layoutsOf("us\nde\n"), GetParam().rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteConfigTest,
    ::testing::Values(
        RewriteCase{"empty", "", ""},
        RewriteCase{"road_of_one_run", "a = 1\n    kb_layout = us\nb = 2\n", "a = 1\n    kb_layout = de\nb = 2\n"},
        RewriteCase{"no_target_line_keeps_its_bytes", "a\tb  \n\n c\n", "a\tb  \n\n c\n"},
        RewriteCase{"line_ends_become_line_feeds", "a\r\nb\r\n\r\nc", "a\nb\n\nc\n"},
        RewriteCase{"carriage_return_at_the_end", "a\nb\r", "a\nb\n"},
        RewriteCase{"inner_carriage_returns_stay", "a\rb\n\rc\r\r\n", "a\rb\n\rc\r\n"},
        RewriteCase{"each_target_line_advances_on_its_own", "kb_layout = us\nkb_layout = de\n",
                    "kb_layout = de\nkb_layout = us\n"},
        RewriteCase{"target_lines_with_carriage_returns", "x\r\n\tkb_layout = us\r\ny\r\nkb_layout  = de\r",
                    "x\n kb_layout = de\ny\nkb_layout = us\n"},
        RewriteCase{"last_target_line_gains_a_line_feed", "a\nkb_layout = us", "a\nkb_layout = de\n"},
        RewriteCase{"longer_words_hold_the_marker", "kb_layouts_path = us\nxkb_layout us\n",
                    "kb_layouts_path = de\nxkb_layout de\n"},
        RewriteCase{"marker_in_a_comment", "foo = us # kb_layout\n", "foo = de # kb_layout\n"},
        RewriteCase{"commented_out_setting_stays", "  # kb_layout = us \r\nkb_layout = us\n",
                    "  # kb_layout = us \nkb_layout = de\n"},
        RewriteCase{"marker_twice_in_a_line", "kb_layout kb_layout us\n", "kb_layout kb_layout de\n"},
        // A target line that does not switch keeps its bytes; only its line end
        // becomes a single line feed.
        RewriteCase{"unknown_layout_kept_as_read", "\t kb_layout =   fr \r\nkb_layout = x\n",
                    "\t kb_layout =   fr \nkb_layout = x\n"},
        RewriteCase{"grows_then_shrinks", "kb_layout = us\n" + std::string(50, 'x') + "\nkb_layout  =  de\n",
                    "kb_layout = de\n" + std::string(50, 'x') + "\nkb_layout = us\n"},
        RewriteCase{"blank_lines_and_marker_at_the_very_end", "\n\nkb_layout", "\n\nkb_layout\n"}),
    test::CaseName());

// Random configurations made of the pieces that matter: the result must be
// exactly that of the plain line-by-line rewrite, described as the writer
// needs it.
TEST(RewriteConfigTest, MatchesTheLineByLineRewrite) {
  const LayoutList layouts = layoutsOf(
      "us\nde\n\xC2\xA0"
      "fr\ncolemak\n");
  const std::string_view pieces[] = {"kb_layout", "kb_",
                                     "layout",    " ",
                                     "\t",        "\r",
                                     "\n",        "\r\n",
                                     "us",        "de",
                                     "fr",        "colemak",
                                     "#",         "=",
                                     "x",         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                     "\xC2\xA0",  "\xE3\x80\x80",
                                     "\xC2",      "--",
                                     "[[",        "]]",
                                     "[=[",       "]=]",
                                     "\"",        "'",
                                     "\\"};
  std::mt19937 random(20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases every run
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string config;
    for (int i = length(random); i > 0; --i) {
      config.append(pieces[pick(random)]);
    }
    expectNewContent(config, layouts, test::plainRewrite(config, layouts));
    expectNewContent(config, layouts, test::plainRewrite(config, layouts, Syntax::lua), Syntax::lua);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
      return;
    }
  }
}

// In a Lua file a last word in a comment ("--" outside quotes, to the end of
// the line, or "--[[" to its "]]") does not switch, and says that it keeps a
// word that may be a layout.
TEST(RewriteConfigTest, ALastWordInALuaCommentStays) {
  struct {
    const char* config;
    const char* rewritten;
    bool keepsWord;
  } const cases[] = {
      {"  kb_layout = \"us\", -- or \"de\",\n", "  kb_layout = \"us\", -- or \"de\",\n", true},
      {"-- kb_layout = \"us\",\nkb_layout = \"us\",\n", "-- kb_layout = \"us\",\nkb_layout = \"de\",\n", true},
      {"kb_layout = \"us\", --[[ or \"de\", ]]\n", "kb_layout = \"us\", --[[ or \"de\", ]]\n", true},
      {"--[==[ a\n]]\nkb_layout = \"us\",\n]==] kb_layout = \"us\",\n",
       "--[==[ a\n]]\nkb_layout = \"us\",\n]==] kb_layout = \"de\",\n", true},
      // A block that opens at the very start of the line after another.
      {"--[[ a ]]\n--[[\nkb_layout = \"us\",\n]]\nkb_layout = \"us\",\n",
       "--[[ a ]]\n--[[\nkb_layout = \"us\",\n]]\nkb_layout = \"de\",\n", true},
      {"x = \"--[[\" -- --[[\nkb_layout = \"us\",\n", "x = \"--[[\" -- --[[\nkb_layout = \"de\",\n", false},
      {"kb_layout = --[[ a ]] \"us\",\n", "kb_layout = --[[ a ]] \"de\",\n", false},
      {"kb_layout = 'it''s --', \"us\",\n", "kb_layout = 'it''s --', \"de\",\n", false},
      {"kb_layout = \"\\\"--\", \"us\",\n", "kb_layout = \"\\\"--\", \"de\",\n", false},
      // An empty block, a line comment right after a block, a "-" alone.
      {"kb_layout = --[[]] \"us\",\n", "kb_layout = --[[]] \"de\",\n", false},
      {"kb_layout = \"us\", --[[a]]-- or \"de\",\n", "kb_layout = \"us\", --[[a]]-- or \"de\",\n", true},
      {"kb_layout = a-\"--\", \"us\",\n", "kb_layout = a-\"--\", \"de\",\n", false},
  };
  const LayoutList layouts = layoutsOf("\"us\",\n\"de\",\n");
  for (const auto& c : cases) {
    expectNewContent(c.config, layouts, c.rewritten, Syntax::lua);
    EXPECT_EQ(rewriteConfig(c.config, layouts, Syntax::lua).value().keepsWord, c.keepsWord) << c.config;
  }
  // Elsewhere "--" starts no comment.
  expectNewContent("kb_layout = \"us\", -- or \"de\",\n", layouts, "kb_layout = \"us\", -- or \"us\",\n");
}

// A line the switch makes longer than a line may be could not be read back:
// the rewrite fails and names the line. The longest line that fits passes.
TEST(RewriteConfigTest, ALineTooLongAfterTheSwitchFailsWithItsNumber) {
  const LayoutList layouts = layoutsOf("us\ncolemak\n");
  const std::string head = "a\r\nb\n";
  const auto targetLine = [](std::size_t length) {
    std::string line = "kb_layout = us # ";
    line.resize(length, 'x');
    return line;
  };
  const std::string fits = head + targetLine(maxLineLength - 5) + "\r\n";
  Result<RewrittenConfig> longest = rewriteConfig(fits, layouts);
  ASSERT_TRUE(longest.ok()) << longest.error().text();
  EXPECT_EQ(longest.value().content.size(), fits.size() + 5 - 2);

  Result<RewrittenConfig> overLong = rewriteConfig(head + targetLine(maxLineLength - 2) + "\nc\n", layouts);
  ASSERT_FALSE(overLong.ok());
  EXPECT_EQ(overLong.error().text(), "line 3 would hold more than 65535 bytes after the switch");
}

}  // namespace
}  // namespace kbrotate
