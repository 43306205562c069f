// Control bytes written so that a failure line stays one line.
#include "base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace kbrotate {
namespace {

TEST(EscapeControlBytesTest, WritesEachControlCharacterAsHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/inputs.conf", "/home/u/inputs.conf"},
      {"a\nb", R"(a\x0ab)"},
      {std::string("\0\t\r\x1b\x1f\x7f", 6), R"(\x00\x09\x0d\x1b\x1f\x7f)"},
      // C1 controls: a raw byte from 0x80 to 0x9f that is no part of UTF-8
      // (CSI, 0x9b, to a terminal that takes 8-bit controls), and U+0080 to
      // U+009F in UTF-8.
      {"a\x9b"
       "31mb\x80",
       R"(a\x9b31mb\x80)"},
      {"a\xc2\x9b"
       "31m\xc2\x80\xc2\x9f",
       R"(a\xc2\x9b31m\xc2\x80\xc2\x9f)"},
      // The line and paragraph separators end a line.
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       R"(a\xe2\x80\xa8b\xe2\x80\xa9)"},
      // Spaces, backslashes, other UTF-8 (continuation bytes from 0x80 to
      // 0x9f inside it included) and stray bytes past 0x9f are no controls.
      {"a b\\c \xC3\xA9 \xE2\x82\xAC \xC2\xA0 \xE2\x80\xAF \xF0\x9F\x98\x80 \xa0\xff",
       "a b\\c \xC3\xA9 \xE2\x82\xAC \xC2\xA0 \xE2\x80\xAF \xF0\x9F\x98\x80 \xa0\xff"},
      // A sequence cut short or overlong is stray bytes: those from 0x80 to
      // 0x9f are escaped one by one, the lead stays.
      {"\xe2\x80",
       "\xe2"
       R"(\x80)"},
      {"\xc1\x9b",
       "\xc1"
       R"(\x9b)"},
      {"\xe0\x80\x9b",
       "\xe0"
       R"(\x80\x9b)"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(escapeControlBytes(text), escaped) << text;
  }
}

// The bounds of well-formed UTF-8, each from both sides: a sequence within
// them is one character, kept whole; one past them is a lead byte and stray
// bytes, of which those from 0x80 to 0x9f are escaped. The bytes after each
// lead are chosen from 0x80 to 0x9f where they may, so that a wrong cut
// shows.
TEST(EscapeControlBytesTest, TellsWellFormedUtf8ByItsBounds) {
  const std::pair<std::string, std::string> cases[] = {
      // Two bytes: leads from 0xc2 to 0xdf.
      {"\xc2\xa0", "\xc2\xa0"},
      {"\xdf\x80", "\xdf\x80"},
      {"\xe0\x80",
       "\xe0"
       R"(\x80)"},
      // Three bytes: after 0xe0 no overlong form (from 0xa0 on), after 0xed
      // no surrogate (up to 0x9f), any continuation after the others.
      {"\xe0\xa0\x80", "\xe0\xa0\x80"},
      {"\xe0\x9f\x80",
       "\xe0"
       R"(\x9f\x80)"},
      {"\xe1\x80\x80", "\xe1\x80\x80"},
      {"\xed\x9f\x80", "\xed\x9f\x80"},
      {"\xed\xa0\x80",
       "\xed\xa0"
       R"(\x80)"},
      {"\xef\x80\x80", "\xef\x80\x80"},
      {"\xe1\x80\xc3\xa9",
       "\xe1"
       R"(\x80)"
       "\xc3\xa9"},
      // Four bytes: after 0xf0 no overlong form (from 0x90 on), after 0xf4
      // nothing past U+10FFFF (up to 0x8f), no lead past 0xf4.
      {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
      {"\xf0\x8f\x80\x80",
       "\xf0"
       R"(\x8f\x80\x80)"},
      {"\xf1\x80\x80\x80", "\xf1\x80\x80\x80"},
      {"\xf4\x8f\x80\x80", "\xf4\x8f\x80\x80"},
      {"\xf4\x90\x80\x80",
       "\xf4"
       R"(\x90\x80\x80)"},
      {"\xf5\x80\x80\x80",
       "\xf5"
       R"(\x80\x80\x80)"},
      {"\xf1\x80\x80",
       "\xf1"
       R"(\x80\x80)"},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(escapeControlBytes(text), escaped) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace kbrotate
