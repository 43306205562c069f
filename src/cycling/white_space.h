// White space as Unicode defines it (the White_Space property), in UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace kbrotate {

// The length in bytes of the white-space character that `text` starts with,
// or 0 when it starts with anything else. Tab, line feed, vertical tab, form
// feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000 are white space; a byte that is
// not part of valid UTF-8 never is.
inline std::size_t spaceLengthAtStart(std::string_view text);

// The length in bytes of the white-space character that `text` ends with, or 0.
std::size_t spaceLengthAtEnd(std::string_view text);

// `text` without the white space at both ends.
std::string_view trimSpace(std::string_view text);

// The index of the first white-space character in `text`, or its size.
std::size_t findSpace(std::string_view text);

// The first word of `text` after any white space, or an empty text when
// there is none; `text` is left holding what follows the word.
std::string_view takeWord(std::string_view& text);

// The length of the white-space character beyond ASCII that `text` starts
// with, or 0; `text` starts with a byte of 0x80 or more.
std::size_t multiByteSpaceLengthAtStart(std::string_view text);

// Most configuration text is ASCII: that case stays inline.
inline std::size_t spaceLengthAtStart(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) {
    return first == ' ' || (first >= '\t' && first <= '\r') ? 1 : 0;
  }
  return multiByteSpaceLengthAtStart(text);
}

}  // namespace kbrotate
