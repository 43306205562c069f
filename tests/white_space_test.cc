// White space as the layout list and the target lines know it: Unicode's, in UTF-8.
#include "cycling/white_space.h"

#include <gtest/gtest.h>

#include "named_case.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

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

// A text that is one white-space character and nothing else, and short texts
// whose last byte is 0x80 or more without being the end of a space.
struct EdgeCase : test::NamedCase<EdgeCase> {
  std::string text;
  std::size_t length;  // of the space it starts with, and of the one it ends with
};

class LoneCharacterTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(LoneCharacterTest, IsOneSpaceOrNone) {
  const EdgeCase& c = GetParam();
  EXPECT_EQ(spaceLengthAtStart(c.text), c.length);
  EXPECT_EQ(spaceLengthAtEnd(c.text), c.length);
  EXPECT_EQ(trimSpace(c.text), c.length == 0 ? c.text : "");
  EXPECT_EQ(findSpace(c.text), c.length == 0 ? c.text.size() : 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoneCharacterTest,
    ::testing::Values(EdgeCase{"no_break_space", "\xC2\xA0", 2}, EdgeCase{"next_line", "\xC2\x85", 2},
                      EdgeCase{"ogham_space", "\xE1\x9A\x80", 3}, EdgeCase{"ideographic_space", "\xE3\x80\x80", 3},
                      EdgeCase{"narrow_no_break_space", "\xE2\x80\xAF", 3},
                      EdgeCase{"medium_mathematical_space", "\xE2\x81\x9F", 3},
                      EdgeCase{"lone_continuation", "\x80", 0}, EdgeCase{"letter_then_continuation", "a\x80", 0},
                      EdgeCase{"lone_lead", "\xC2", 0}, EdgeCase{"cut_off_three_byte_space", "\xE2\x80", 0},
                      EdgeCase{"letter_then_lead", "a\xC2", 0}),
    test::CaseName());

// Each function reads the bytes of its text and no byte after them, even when
// the text ends partway through what could be a space. The text sits in a heap
// block of exactly its size with no terminator after it: the checks below
// hold in every build, and under the asan preset AddressSanitizer also reports
// any read past the block.
struct BoundCase : test::NamedCase<BoundCase> {
  std::string text;
  bool isSpace;  // the whole text is one white-space character
};

class ReadsWithinTheTextTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ReadsWithinTheTextTest, NeverReadsPastTheText) {
  const BoundCase& c = GetParam();
  const std::size_t n = c.text.size();
  for (const std::size_t before : {std::size_t{0}, std::size_t{1}}) {
    // The text alone, then after one letter.
    const std::size_t size = before + n;
    auto block = std::make_unique<char[]>(size);
    block[0] = 'a';
    std::memcpy(block.get() + before, c.text.data(), n);
    const std::string_view text(block.get(), size);
    const std::string_view tail = text.substr(before);
    SCOPED_TRACE(before == 0 ? "alone" : "after a letter");

    EXPECT_EQ(spaceLengthAtStart(tail), c.isSpace ? n : 0U);
    EXPECT_EQ(spaceLengthAtEnd(text), c.isSpace ? n : 0U);
    EXPECT_EQ(trimSpace(text), c.isSpace ? text.substr(0, before) : text);
    EXPECT_EQ(findSpace(text), c.isSpace ? before : size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadsWithinTheTextTest,
    ::testing::Values(BoundCase{"cut_no_break_space", "\xC2", false}, BoundCase{"cut_ogham_space", "\xE1\x9A", false},
                      BoundCase{"cut_general_punctuation_space", "\xE2\x80", false},
                      BoundCase{"cut_medium_mathematical_space", "\xE2\x81", false},
                      BoundCase{"cut_ideographic_space", "\xE3\x80", false},
                      BoundCase{"three_byte_lead_alone", "\xE1", false}, BoundCase{"no_break_space", "\xC2\xA0", true},
                      BoundCase{"next_line", "\xC2\x85", true}, BoundCase{"ogham_space", "\xE1\x9A\x80", true},
                      BoundCase{"en_quad", "\xE2\x80\x80", true}, BoundCase{"hair_space", "\xE2\x80\x8A", true},
                      BoundCase{"line_separator", "\xE2\x80\xA8", true},
                      BoundCase{"narrow_no_break_space", "\xE2\x80\xAF", true},
                      BoundCase{"medium_mathematical_space", "\xE2\x81\x9F", true},
                      BoundCase{"ideographic_space", "\xE3\x80\x80", true}),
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
