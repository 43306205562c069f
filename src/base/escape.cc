#include "base/escape.h"

#include <algorithm>

namespace kbrotate {

bool isControlByte(char byte) { return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f; }

void appendHexEscape(std::string& text, char byte) {
  constexpr std::string_view hexDigits = "0123456789abcdef";
  const auto value = static_cast<unsigned char>(byte);
  text.append("\\x");
  text.push_back(hexDigits[value >> 4]);
  text.push_back(hexDigits[value & 0xf]);
}

std::string escapeControlBytes(std::string_view text) {
  if (std::none_of(text.begin(), text.end(), isControlByte)) {
    return std::string(text);
  }
  std::string escaped;
  for (const char byte : text) {
    if (isControlByte(byte)) {
      appendHexEscape(escaped, byte);
    } else {
      escaped.push_back(byte);
    }
  }
  return escaped;
}

}  // namespace kbrotate
