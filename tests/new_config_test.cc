#include "cycling/new_config.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "bytes.h"
#include "cycling/line_cursor.h"
#include "support.h"

namespace kbrotate {
namespace {

using testing::PrintTo;

using testing::bufferOf;
using testing::newContentOf;

LayoutList layoutsOf(std::string_view text) { return LayoutList::fromText(bufferOf(text)); }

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

// Checks what the writer relies on: the new content made in place equals
// `expected`, its size is known up front, it turns back into `previous`
// in place, and the two differ only from firstChange() on (up to
// changeEnd() when their sizes match).
void expectNewContent(std::string_view previous, const NewConfig& newConfig, const std::string& expected) {
  Buffer buffer = bufferOf(previous, newConfig.size());
  newConfig.apply(buffer);
  const std::string made(buffer.view());
  ASSERT_EQ(made, expected) << ::testing::PrintToString(std::string(previous));
  EXPECT_EQ(newConfig.size(), expected.size());
  newConfig.undo(buffer);
  EXPECT_EQ(buffer.view(), previous);
  EXPECT_EQ(newConfig.changes(), made != previous);
  if (!newConfig.changes()) {
    return;
  }
  const std::size_t first = newConfig.firstChange();
  EXPECT_EQ(previous.substr(0, first), std::string_view(made).substr(0, first));
  ASSERT_LT(first, std::max(previous.size(), made.size()));
  if (first < previous.size() && first < made.size()) {
    EXPECT_NE(previous[first], made[first]);
  }
  if (previous.size() == made.size()) {
    const std::size_t end = newConfig.changeEnd();
    EXPECT_EQ(previous.substr(end), std::string_view(made).substr(end));
  }
}

struct RewriteCase {
  const char* name;
  std::string config;
  std::string rewritten;
};

class RewriteConfigTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteConfigTest, Rewrites) {
  const LayoutList layouts = layoutsOf("us\nde\n");
  expectNewContent(GetParam().config, rewriteConfig(GetParam().config, layouts), GetParam().rewritten);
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
        RewriteCase{"grows_then_shrinks", "kb_layout = us\n" + std::string(50, 'x') + "\nkb_layout  =  de\n",
                    "kb_layout = de\n" + std::string(50, 'x') + "\nkb_layout = us\n"},
        RewriteCase{"blank_lines_and_marker_at_the_very_end", "\n\nkb_layout", "\n\nkb_layout\n"}),
    testing::CaseName());

// Random configurations made of the pieces that matter: the result must be
// exactly that of the plain line-by-line rewrite, and the edits must turn
// one content into the other and back in place.
TEST(RewriteConfigTest, MatchesTheLineByLineRewrite) {
  const LayoutList layouts = layoutsOf(
      "us\nde\n\xC2\xA0"
      "fr\ncolemak\n");
  const std::string_view pieces[] = {
      "kb_layout", "kb_",          "layout", " ",       "\t", "\r", "\n", "\r\n",
      "us",        "de",           "fr",     "colemak", "#",  "=",  "x",  "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
      "\xC2\xA0",  "\xE3\x80\x80", "\xC2"};
  std::mt19937 random(20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases every run
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string config;
    for (int i = length(random); i > 0; --i) {
      config.append(pieces[pick(random)]);
    }
    expectNewContent(config, rewriteConfig(config, layouts), rewriteLineByLine(config, layouts));
    if (::testing::Test::HasFatalFailure()) {
      return;
    }
  }
}

}  // namespace
}  // namespace kbrotate
