// The rewrite of one target line: which word is the layout, what comes next,
// how a line that switches is normalised, and that one that does not is kept.
#include "cycling/toggle_line.h"

#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "named_case.h"

namespace kbrotate {
namespace {

struct ToggleCase : test::NamedCase<ToggleCase> {
  std::string layouts;
  std::string line;
  std::string toggled;
};

class ToggleLineTest : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ToggleLineTest, RewritesTheLine) {
  const ToggleCase& c = GetParam();
  EXPECT_EQ(toggleLine(c.line, test::layoutsOf(c.layouts)), c.toggled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToggleLineTest,
    ::testing::Values(
        ToggleCase{"advances", "us\nde\n", "kb_layout = us", "kb_layout = de"},
        ToggleCase{"wraps_around", "us\nde\n", "kb_layout = de", "kb_layout = us"},
        ToggleCase{"single_layout_stays", "us\n", "kb_layout = us", "kb_layout = us"},
        ToggleCase{"comma_list_is_one_word", "us,de\nde,us\n", "kb_layout = us,de", "kb_layout = de,us"},
        ToggleCase{"only_the_last_word_counts", "us\nde\n", "kb_layout = us, de", "kb_layout = us, us"},
        ToggleCase{"no_spaces_no_match", "us\nde\n", "kb_layout=us", "kb_layout=us"},
        // A line the run does not switch is the user's text, kept as read.
        ToggleCase{"unknown_layout_is_kept_as_read", "us\nde\n", "\tkb_layout \t=  fr  ", "\tkb_layout \t=  fr  "},
        ToggleCase{"a_layout_that_follows_itself_is_kept_as_read", "us\n", "  kb_layout  =  us  #  a ",
                   "  kb_layout  =  us  #  a "},
        ToggleCase{"indentation_and_comment", "us\nde\n", "\tkb_layout  =  us   # main  board ",
                   " kb_layout = de # main  board"},
        ToggleCase{"empty_comment_keeps_its_space", "us\nde\n", "kb_layout = us#", "kb_layout = de # "},
        ToggleCase{"second_hash_belongs_to_comment", "us\nde\n", "kb_layout = us #a # b", "kb_layout = de # a # b"},
        ToggleCase{"first_match_wins", "us\nde\nus\nfr\n", "kb_layout = us", "kb_layout = de"},
        ToggleCase{"repeated_layout_goes_on_from_its_first_place", "us\nde\nus\nfr\n", "kb_layout = fr",
                   "kb_layout = us"},
        ToggleCase{"case_sensitive", "us\nde\n", "kb_layout = US", "kb_layout = US"},
        ToggleCase{"a_comment_of_the_list_is_no_layout", "us\n  # comment\nde\n", "kb_layout = us", "kb_layout = de"},
        // Other white space before the indentation ends it and is dropped;
        // Unicode white space separates words like a space.
        ToggleCase{"other_white_space_in_indentation", "us\nde\n", "  \xC2\xA0 kb_layout\xE2\x80\x83=\xE3\x80\x80us",
                   "  kb_layout = de"},
        ToggleCase{"malformed_bytes_are_part_of_words", "us\nde\n", "kb_layout = \xC0\xA0us", "kb_layout = \xC0\xA0us"},
        // A setting that is commented out names no layout: it stays as written.
        ToggleCase{"commented_out_setting", "us\nde\n", "  # kb_layout =  us ", "  # kb_layout =  us "},
        ToggleCase{"marker_only_in_comment", "us\nde\n", "foo = us # kb_layout", "foo = de # kb_layout"}),
    test::CaseName());

}  // namespace
}  // namespace kbrotate
