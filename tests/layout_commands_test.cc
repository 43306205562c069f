// The sway companion's reading of a file that sway's configuration
// includes, the command it makes of it, and its check of sway's answer.
#include "sway/layout_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "named_case.h"

namespace kbrotate::sway {
namespace {

// A file's text and the settings read from it, or the failure.
struct Reading : test::NamedCase<Reading> {
  // Goes to readLayoutSettings together with the name "F", which is why each expected failure
  // starts with F.
  std::string content;
  // Each entry is line, identifier, layout. Since an empty list selects the failure branch, no
  // case can expect a successful read without settings: a file that sets no layout is itself a
  // failure.
  std::vector<LayoutSetting> settings;  // none: the run fails with `failure`
  std::string failure;
};

class ReadLayoutSettingsTest : public ::testing::TestWithParam<Reading> {};

TEST_P(ReadLayoutSettingsTest, ReadsTheFileAsSwayDoes) {
  const Reading& reading = GetParam();
  const Result<std::vector<LayoutSetting>> read = readLayoutSettings(reading.content, "F");
  // The failure text is compared whole, so a change of wording in the reader has to be made in the
  // table too.
  if (reading.settings.empty()) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text(), reading.failure);
    return;
  }
  ASSERT_TRUE(read.ok()) << read.error().text();
  // Must stop the test on a mismatch, because the loop below indexes the result by the expected
  // size and would run past the end of a shorter one.
  ASSERT_EQ(read.value().size(), reading.settings.size());
  for (std::size_t i = 0; i < reading.settings.size(); ++i) {
    EXPECT_EQ(read.value()[i].line, reading.settings[i].line) << i;
    EXPECT_EQ(read.value()[i].identifier, reading.settings[i].identifier) << i;
    EXPECT_EQ(read.value()[i].layout, reading.settings[i].layout) << i;
  }
}

// Ends the failures that name a line; the one for a file with no layout setting goes without it.
const std::string nothingSent = "; nothing was sent to sway";
// Follows the offending word in quotes. Words end at blanks, so "us;exec x" is reported as
// 'us;exec', and the bad layout is named rather than the extra word x.
const std::string notALayout =
    " is not a layout (letters, digits, _ and -, a variant in parentheses, commas between the layouts of a group)";

INSTANTIATE_TEST_SUITE_P(
    Files, ReadLayoutSettingsTest,
    ::testing::Values(
        Reading{"the_example_block",
                "# the layout\ninput type:keyboard {\n    xkb_layout de\n}\n",
                {{3, "type:keyboard", "de"}},
                ""},
        Reading{"one_line_in_any_case",
                "INPUT type:keyboard XKB_Layout us(intl),de\n",
                {{1, "type:keyboard", "us(intl),de"}},
                ""},
        Reading{"a_quoted_device_with_its_brace_on_a_later_line",
                "input \"1:1:AT Translated Set 2 keyboard\"\n\n  {\n  xkb_layout 'fr'\n}\n",
                {{4, "1:1:AT Translated Set 2 keyboard", "fr"}},
                ""},
        Reading{"a_continued_line_counts_from_its_first", "\ninput * \\\n  xkb_layout de\n", {{2, "*", "de"}}, ""},
        Reading{"a_comment_is_never_continued", "# input * \\\ninput a xkb_layout de\n", {{2, "a", "de"}}, ""},
        Reading{"blocks_close_and_others_follow",
                "input a {\n  tap enabled\n  xkb_layout us\n}\n}\ninput b xkb_layout de\noutput * bg x fill\n",
                {{3, "a", "us"}, {6, "b", "de"}},
                ""},
        Reading{"a_last_line_without_a_line_feed", "input a xkb_layout de", {{1, "a", "de"}}, ""},
        Reading{"other_settings_only",
                "input a xkb_variant nodeadkeys\n# input a xkb_layout de\n",
                {},
                "F holds no input ... xkb_layout setting"},
        Reading{"an_empty_file", "", {}, "F holds no input ... xkb_layout setting"},
        Reading{"a_value_with_a_command",
                "input a xkb_layout us;exec x\n",
                {},
                "F line 1: 'us;exec'" + notALayout + nothingSent},
        Reading{"a_variant_not_closed",
                "input a xkb_layout de(nodeadkeys\n",
                {},
                "F line 1: 'de(nodeadkeys'" + notALayout + nothingSent},
        Reading{"an_empty_variant", "input a xkb_layout de()\n", {}, "F line 1: 'de()'" + notALayout + nothingSent},
        Reading{
            "an_identifier_with_a_control_byte",
            "input a\x01 xkb_layout de\n",
            {},
            "F line 1: 'a\x01' is not an input identifier (printable characters other than \" and \\)" + nothingSent},
        Reading{"no_value", "input a xkb_layout\n", {}, "F line 1: xkb_layout has no value" + nothingSent},
        Reading{"a_word_after_the_value",
                "input a xkb_layout de x\n",
                {},
                "F line 1: 'x' follows the layout 'de', where sway takes no more" + nothingSent},
        Reading{"a_quote_not_closed",
                "input \"a xkb_layout de\n",
                {},
                "F line 1: the quote that opens '\"a xkb_layout de' is not closed" + nothingSent},
        Reading{"a_bad_setting_after_a_good_one",
                "input a xkb_layout de\ninput b xkb_layout $x\n",
                {},
                "F line 2: '$x'" + notALayout + nothingSent}),
    test::CaseName());

TEST(CommandForTest, QuotesEachWordAndJoinsTheSettings) {
  // The line numbers 1 and 4 leave no trace in the command. Quotes keep the comma in "1:2:a, b"
  // from ending the command there, as an unquoted comma does in sway. They need no escaping
  // inside, since the reader refuses identifiers that hold a quote or a backslash.
  EXPECT_EQ(commandFor({{1, "1:2:a, b", "us"}, {4, "*", "de(nodeadkeys),fr"}}),
            "input \"1:2:a, b\" xkb_layout \"us\"; input \"*\" xkb_layout \"de(nodeadkeys),fr\"");
}

// sway's answer to a command of `count` settings, and whether it says each
// was applied.
struct Answer : test::NamedCase<Answer> {
  std::string answer;
  // Set apart from the answer's own number of results, so that cases can make the two disagree;
  // both too few and too many successes must fail.
  std::size_t count;
  bool applied;
};

class CheckAnswerTest : public ::testing::TestWithParam<Answer> {};

TEST_P(CheckAnswerTest, TakesOnlyOneTrueSuccessForEachSetting) {
  const Answer& answer = GetParam();
  const Status checked = checkAnswer(answer.answer, answer.count);
  EXPECT_EQ(checked.ok(), answer.applied);
}

// The error text case is given a count of 2 on purpose: a plain text search would find two
// successes there, while only one is a real key. In the escaped quote case, a scan that ended the
// string at the backslashed quote would take the later key for text.
INSTANTIATE_TEST_SUITE_P(
    Answers, CheckAnswerTest,
    ::testing::Values(
        Answer{"one_success", R"([ { "success": true } ])", 1, true},
        Answer{"two_successes_spread_over_lines", "[\n {\n  \"success\" :\ttrue\n },{\"success\":true}]", 2, true},
        Answer{"one_of_two", R"([ { "success": true } ])", 2, false},
        Answer{"more_than_were_sent", R"([{"success": true}, {"success": true}])", 1, false},
        Answer{"a_failure_among_successes", R"([{"success": true}, {"success": false}])", 2, false},
        Answer{"a_string_true", R"([{"success": "true"}])", 1, false},
        Answer{"success_inside_an_error_text", R"([{"success": true, "error": "\"success\": true"}])", 2, false},
        Answer{"an_escaped_quote_before_the_key", R"([{"error": "a \" b", "success": true}])", 1, true},
        Answer{"a_value_that_is_not_true", R"([{"success": null}])", 1, false}, Answer{"nothing", "", 1, false}),
    test::CaseName());

// Shares its suite name with the parameterized tests without a clash, as those are registered
// under the prefix Answers/.
TEST(CheckAnswerTest, AFailureHoldsTheAnswerOnOneLine) {
  // Each run of line feeds, tabs and spaces becomes one space, even inside a string: "x  y" comes
  // out as "x y". The final line feed leaves no space at the end.
  const Status checked = checkAnswer("[\n  {\n    \"success\": false,\n\t\"error\": \"x  y\"\n  }\n]\n", 1);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().text(), R"([ { "success": false, "error": "x y" } ])");
}

}  // namespace
}  // namespace kbrotate::sway
