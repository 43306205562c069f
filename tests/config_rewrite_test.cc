#include "cycling/config_rewrite.h"

#include <gtest/gtest.h>

#include "support.h"

#include <random>
#include <string>

#include "cycling/line_reader.h"

namespace kbrotate {
namespace {

LayoutList layoutsOf(std::string_view text) { return LayoutList::fromText(Buffer::copyOf(text)); }

// The rewrite done the plain way, one line at a time.
std::string rewriteLineByLine(std::string_view text, const LayoutList& layouts) {
  std::string content;
  LineCursor lines(text);
  std::string_view line;
  while (lines.next(line)) {
    content.append(isTargetLine(line) ? toggleLine(line, layouts) : std::string(line)).push_back('\n');
  }
  return content;
}

struct RewriteCase {
  const char* name;
  std::string config;
  std::string rewritten;
};

class RewriteConfigTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteConfigTest, Rewrites) {
  const LayoutList layouts = layoutsOf("us\nde\n");
  const NewConfig newConfig = rewriteConfig(GetParam().config, layouts);
  EXPECT_EQ(newConfig.toString(), GetParam().rewritten);
  EXPECT_EQ(newConfig.size(), GetParam().rewritten.size());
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
        RewriteCase{"unknown_layout_only_normalised", "\t kb_layout =   fr \n", "  kb_layout = fr\n"},
        RewriteCase{"blank_lines_and_marker_at_the_very_end", "\n\nkb_layout", "\n\nkb_layout\n"}),
    testing::CaseName());

// Random configurations made of the pieces that matter: the result must be
// exactly that of the plain line-by-line rewrite.
TEST(RewriteConfigTest, MatchesTheLineByLineRewrite) {
  const LayoutList layouts = layoutsOf(
      "us\nde\n\xC2\xA0"
      "fr\n");
  const std::string_view pieces[] = {"kb_layout", "kb_", "layout", " ", "\t", "\r",       "\n",           "\r\n", "us",
                                     "de",        "fr",  "#",      "=", "x",  "\xC2\xA0", "\xE3\x80\x80", "\xC2"};
  std::mt19937 random(20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases every run
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string config;
    for (int i = length(random); i > 0; --i) {
      config.append(pieces[pick(random)]);
    }
    ASSERT_EQ(rewriteConfig(config, layouts).toString(), rewriteLineByLine(config, layouts))
        << ::testing::PrintToString(config);
  }
}

}  // namespace
}  // namespace kbrotate
