// The command line: options with one or two dashes, their values, and the usage.
#include "cli/options.h"

#include <gtest/gtest.h>

#include "named_case.h"

#include <string>
#include <utility>
#include <vector>

namespace kbrotate {
namespace {

using Verdict = OptionParser::Verdict;

struct ParseCase : test::NamedCase<ParseCase> {
  std::vector<std::string_view> args;
  Verdict verdict;
  std::string message;
  std::string configFile;
  std::string layoutFile;
};

class OptionParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(OptionParserTest, Parses) {
  const ParseCase& c = GetParam();
  std::string configFile;
  std::string layoutFile;
  const OptionParser::Option options[] = {{"c", "inputs.conf", "config", &configFile},
                                          {"l", "kb_layouts.txt", "layouts", &layoutFile}};
  const OptionParser parser(options);

  const OptionParser::Parse parse = parser.parse(c.args);
  EXPECT_EQ(parse.verdict, c.verdict);
  EXPECT_EQ(parse.message, c.message);
  if (c.verdict == Verdict::parsed) {
    EXPECT_EQ(configFile, c.configFile);
    EXPECT_EQ(layoutFile, c.layoutFile);
  }
}

const std::string conf = "inputs.conf";
const std::string lay = "kb_layouts.txt";

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionParserTest,
    ::testing::Values(
        ParseCase{"defaults", {}, Verdict::parsed, "", conf, lay},
        ParseCase{"separate_values", {"-c", "a", "--l", "b"}, Verdict::parsed, "", "a", "b"},
        ParseCase{"equals_values", {"--c=a=b", "-l="}, Verdict::parsed, "", "a=b", ""},
        ParseCase{"value_that_looks_like_an_option", {"-c", "-l", "x"}, Verdict::parsed, "", "-l", lay},
        ParseCase{"last_value_wins", {"-c", "a", "-c", "b"}, Verdict::parsed, "", "b", lay},
        ParseCase{"stops_at_first_non_option", {"foo", "-c", "x"}, Verdict::parsed, "", conf, lay},
        ParseCase{"stops_at_lone_dash", {"-", "-c", "x"}, Verdict::parsed, "", conf, lay},
        ParseCase{"stops_after_double_dash", {"-c", "a", "--", "-l", "x"}, Verdict::parsed, "", "a", lay},
        ParseCase{"ignores_what_follows_the_stop", {"x", "-nonsense"}, Verdict::parsed, "", conf, lay},
        ParseCase{"help_short", {"-h"}, Verdict::helpWanted, "", conf, lay},
        ParseCase{"help_long", {"--help"}, Verdict::helpWanted, "", conf, lay},
        ParseCase{"help_with_value", {"-help=x"}, Verdict::helpWanted, "", conf, lay},
        ParseCase{"help_after_options", {"-c", "a", "-h", "-x"}, Verdict::helpWanted, "", conf, lay},
        ParseCase{"undefined", {"-x"}, Verdict::failed, "flag provided but not defined: -x", conf, lay},
        ParseCase{"undefined_with_value", {"--cc=1"}, Verdict::failed, "flag provided but not defined: -cc", conf, lay},
        ParseCase{"needs_argument", {"-l", "a", "-c"}, Verdict::failed, "flag needs an argument: -c", conf, lay},
        ParseCase{"three_dashes", {"---c"}, Verdict::failed, "bad flag syntax: ---c", conf, lay},
        ParseCase{"equals_first", {"-=c"}, Verdict::failed, "bad flag syntax: -=c", conf, lay},
        ParseCase{"double_dash_equals", {"--=x"}, Verdict::failed, "bad flag syntax: --=x", conf, lay}),
    test::CaseName());

TEST(OptionParserTest, UsageListsOptionsByName) {
  std::string a;
  std::string b;
  const OptionParser::Option options[] = {{"l", "kb_layouts.txt", "Layouts", &a}, {"c", "", "Config", &b}};
  const OptionParser parser(options);
  EXPECT_EQ(parser.usage("/bin/tool"),
            "Usage of /bin/tool:\n"
            "  -c string\n    \tConfig\n"
            "  -l string\n    \tLayouts (default \"kb_layouts.txt\")\n");
}

TEST(OptionParserTest, UsageQuotesDefaultsWithEscapes) {
  std::string value;
  const OptionParser::Option options[] = {{"c", "a\"b\\c\td\x7f", "Config", &value}};
  const OptionParser parser(options);
  EXPECT_EQ(parser.usage("t"), "Usage of t:\n  -c string\n    \tConfig (default \"a\\\"b\\\\c\\x09d\\x7f\")\n");
}

// Control bytes end at 0x1f: a space, the byte after them, stays as it is.
TEST(OptionParserTest, UsageQuotesASpaceAsItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "\"a b\""},
      {" ", "\" \""},
      {"\x1f", R"("\x1f")"},
      {"a\x1f b", R"("a\x1f b")"},
  };
  for (const auto& [value, quoted] : cases) {
    std::string option;
    const OptionParser::Option options[] = {{"c", value, "Config", &option}};
    const OptionParser parser(options);
    EXPECT_EQ(parser.usage("t"), "Usage of t:\n  -c string\n    \tConfig (default " + quoted + ")\n") << value;
  }
}

}  // namespace
}  // namespace kbrotate
