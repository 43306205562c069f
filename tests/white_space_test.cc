// White space as the layout list and the target lines know it: Unicode's, in UTF-8.
#include "cycling/white_space.h"

#include <gtest/gtest.h>

#include "named_case.h"

#include <string>

namespace kbrotate {
namespace {

struct TrimCase : test::NamedCase<TrimCase> {
  std::string text;
  std::string trimmed;
};

class TrimSpaceTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimSpaceTest, TrimsUnicodeWhiteSpaceOnly) { EXPECT_EQ(trimSpace(GetParam().text), GetParam().trimmed); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TrimSpaceTest,
    ::testing::Values(
        TrimCase{"ascii_controls", "\t\n\v\f\r us \r\f\v\n\t", "us"},
        TrimCase{"next_line_and_no_break_space", "\xC2\x85\xC2\xA0us\xC2\xA0\xC2\x85", "us"},
        TrimCase{"ogham_and_general_punctuation",
                 "\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9us\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
                 "us"},
        TrimCase{"inner_space_stays", " a \xC2\xA0 b ", "a \xC2\xA0 b"}, TrimCase{"all_space", " \t\xE3\x80\x80 ", ""},
        // Neither zero-width space nor the Mongolian vowel separator is white space.
        TrimCase{"zero_width_space", "\xE2\x80\x8Bus\xE2\x80\x8B", "\xE2\x80\x8Bus\xE2\x80\x8B"},
        TrimCase{"mongolian_vowel_separator", "\xE1\xA0\x8Eus", "\xE1\xA0\x8Eus"},
        // Malformed UTF-8 is never white space: an overlong space, an
        // encoded surrogate, a cut-off sequence, bytes beyond U+10FFFF.
        TrimCase{"overlong_space", "\xC0\xA0us\xE0\x80\xA0", "\xC0\xA0us\xE0\x80\xA0"},
        TrimCase{"surrogate", "\xED\xA0\x80us", "\xED\xA0\x80us"},
        TrimCase{"truncated_no_break_space", "us\xC2", "us\xC2"},
        TrimCase{"truncated_ideographic_space", "\xE3\x80us \xE3\x80", "\xE3\x80us \xE3\x80"},
        TrimCase{"beyond_unicode", "\xF4\x90\x80\x80us", "\xF4\x90\x80\x80us"},
        TrimCase{"lone_continuation_before_space", "us\x80\xC2\xA0", "us\x80"},
        TrimCase{"invalid_lead_before_space", "\xE2\xE2\x80\xA8us", "\xE2\xE2\x80\xA8us"},
        // Valid characters one byte away from a white-space encoding.
        TrimCase{"near_ogham_space", "\xE1\x80\x80us\xE1\x80\x80", "\xE1\x80\x80us\xE1\x80\x80"},
        TrimCase{"near_medium_mathematical_space", "\xE2\x86\x9Fus\xE2\x86\x9F", "\xE2\x86\x9Fus\xE2\x86\x9F"},
        TrimCase{"no_break_space_then_a_stray_byte", "us\xC2\xA0\x80", "us\xC2\xA0\x80"}),
    test::CaseName());

TEST(FindSpaceTest, FindsTheFirstWhiteSpaceCharacter) {
  EXPECT_EQ(findSpace("ab\xE2\x80\x83"
                      "cd"),
            2U);
  EXPECT_EQ(findSpace("abc"), 3U);
  // A valid character that merely contains a space-like byte is no space.
  EXPECT_EQ(findSpace("\xE2\x80\x99 "), 3U);
}

}  // namespace
}  // namespace kbrotate
