// Writing bytes that a terminal would act on as text that shows them.
#pragma once

#include <string>
#include <string_view>

namespace kbrotate {

// Whether `byte` is a control byte: below 0x20 (a line feed, a tab, ...) or
// 0x7f.
bool isControlByte(char byte);

// Appends `byte` to `text` as "\xHH", in lower-case hexadecimal.
void appendHexEscape(std::string& text, char byte);

// `text` with every control byte written as "\xHH", so that it prints as one
// line: a path that holds a line feed, "a\nb", becomes "a\x0ab". Every other
// byte, a backslash included, stays as it is.
std::string escapeControlBytes(std::string_view text);

}  // namespace kbrotate
