// Writing characters that a terminal would act on as text that shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kbrotate {

// Appends `text` to `out` with every byte of every control character
// written as "\xHH", in lower-case hexadecimal, and a backslash put before
// each character of `backslashed`. A control character is one that a
// terminal acts on or that ends a line: a byte below 0x20 (a line feed, a
// tab, ESC, ...) or 0x7f; a byte from 0x80 to 0x9f that is not part of a
// well-formed UTF-8 sequence (a C1 control such as CSI, 0x9b, to a terminal
// that takes 8-bit controls); U+0080 to U+009F in UTF-8 (the same
// controls); or U+2028 and U+2029, the line and paragraph separators.
void appendEscaped(std::string& out, std::string_view text, std::string_view backslashed = {});

// `text` with every byte of every control character (appendEscaped) written
// as "\xHH", so that it prints as one line and moves no cursor: a path that
// holds a line feed, "a\nb", becomes "a\x0ab", and U+2028 "\xe2\x80\xa8".
// Every other byte, a backslash, other UTF-8 and stray bytes past 0x9f
// included, stays as it is.
std::string escapeControlBytes(std::string_view text);

// The most bytes of a failure line before its line feed. Each word of the
// user's files in one is bounded already; this bounds the rest, such as two
// long paths or an answer of sway's.
inline constexpr std::size_t maxFailureLength = 4096;

// `prefix` and `text`, its control bytes escaped (escapeControlBytes), as
// one failure line ended by a line feed. A line longer than
// maxFailureLength is cut there, between two characters and outside an
// escape, and says how many bytes it left out.
std::string failureLine(std::string_view prefix, std::string_view text);

}  // namespace kbrotate
