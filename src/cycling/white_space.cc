#include "cycling/white_space.h"

namespace kbrotate {
namespace {

// Every white-space character beyond ASCII is encoded in two or three bytes
// that start with one of a few lead bytes. A lead byte never occurs inside a
// valid sequence, so matching these exact encodings byte by byte finds what
// decoding the text character by character would find, and nothing in
// malformed input. A byte past the end of the text is given as 0, which no
// encoding holds, so a sequence cut short never matches.
std::size_t multiByteSpaceLength(unsigned char b0, unsigned char b1, unsigned char b2) {
  switch (b0) {
    case 0xC2:
      return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;  // U+0085, U+00A0
    case 0xE1:
      return b1 == 0x9A && b2 == 0x80 ? 3 : 0;  // U+1680
    case 0xE2:
      if (b1 == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
      }
      return b1 == 0x81 && b2 == 0x9F ? 3 : 0;  // U+205F
    case 0xE3:
      return b1 == 0x80 && b2 == 0x80 ? 3 : 0;  // U+3000
    default:
      return 0;
  }
}

unsigned char byteAt(std::string_view text, std::size_t index) {
  return index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
}

}  // namespace

std::size_t multiByteSpaceLengthAtStart(std::string_view text) {
  return multiByteSpaceLength(byteAt(text, 0), byteAt(text, 1), byteAt(text, 2));
}

std::size_t spaceLengthAtEnd(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (static_cast<unsigned char>(text.back()) < 0x80) {
    return spaceLengthAtStart(text.substr(text.size() - 1));
  }
  // A character that ends the text is its last two or three bytes.
  for (const std::size_t length : {std::size_t{2}, std::size_t{3}}) {
    if (text.size() >= length && multiByteSpaceLengthAtStart(text.substr(text.size() - length)) == length) {
      return length;
    }
  }
  return 0;
}

std::string_view trimSpace(std::string_view text) {
  while (std::size_t length = spaceLengthAtStart(text)) {
    text.remove_prefix(length);
  }
  while (std::size_t length = spaceLengthAtEnd(text)) {
    text.remove_suffix(length);
  }
  return text;
}

std::size_t findSpace(std::string_view text) {
  for (std::size_t i = 0; i != text.size(); ++i) {
    if (spaceLengthAtStart(text.substr(i)) != 0) {
      return i;
    }
  }
  return text.size();
}

std::string_view takeWord(std::string_view& text) {
  while (const std::size_t length = spaceLengthAtStart(text)) {
    text.remove_prefix(length);
  }
  const std::size_t end = findSpace(text);
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

}  // namespace kbrotate
