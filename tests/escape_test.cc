// Control bytes written so that a failure line stays one line.
#include "base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace kbrotate {
namespace {

TEST(EscapeControlBytesTest, WritesEachControlByteAsHex) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/inputs.conf", "/home/u/inputs.conf"},
      {"a\nb", R"(a\x0ab)"},
      {std::string("\0\t\r\x1b\x1f\x7f", 6), R"(\x00\x09\x0d\x1b\x1f\x7f)"},
      // Spaces, backslashes and bytes past ASCII are no control bytes.
      {"a b\\c \xC3\xA9\x80\xff", "a b\\c \xC3\xA9\x80\xff"},
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) {
    EXPECT_EQ(escapeControlBytes(text), escaped);
  }
}

}  // namespace
}  // namespace kbrotate
