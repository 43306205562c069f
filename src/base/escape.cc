#include "base/escape.h"

namespace kbrotate {
namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// How many bytes the character at the start of `text` (not empty) takes: a
// whole, well-formed UTF-8 sequence, or else one byte.
std::size_t characterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 1;
  // The least and greatest second byte that keeps the sequence well formed:
  // no overlong forms, no surrogates, nothing past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : low;
    high = lead == 0xed ? 0x9f : high;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : low;
    high = lead == 0xf4 ? 0x8f : high;
  }
  if (length == 1 || text.size() < length || byte(1) < low || byte(1) > high) {
    return 1;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(byte(i))) {
      return 1;
    }
  }
  return length;
}

// Whether `character`, one as characterLength cuts it, is a control
// character (see appendEscaped).
bool isControl(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) {
    return lead < 0x20 || lead == 0x7f || (lead >= 0x80 && lead <= 0x9f);
  }
  if (character.size() == 2) {
    return lead == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f;
  }
  return character == "\xe2\x80\xa8" || character == "\xe2\x80\xa9";
}

// Appends each byte of `bytes` to `text` as "\xHH".
void appendHexEscape(std::string& text, std::string_view bytes) {
  constexpr std::string_view hexDigits = "0123456789abcdef";
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text.append("\\x");
    text.push_back(hexDigits[value >> 4]);
    text.push_back(hexDigits[value & 0xf]);
  }
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text, std::string_view backslashed) {
  while (!text.empty()) {
    const std::string_view character = text.substr(0, characterLength(text));
    if (isControl(character)) {
      appendHexEscape(out, character);
    } else {
      if (character.size() == 1 && backslashed.find(character[0]) != std::string_view::npos) {
        out.push_back('\\');
      }
      out.append(character);
    }
    text.remove_prefix(character.size());
  }
}

std::string escapeControlBytes(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  appendEscaped(escaped, text);
  return escaped;
}

std::string failureLine(std::string_view prefix, std::string_view text) {
  std::string line(prefix);
  line.append(escapeControlBytes(text));
  if (line.size() > maxFailureLength) {
    const std::size_t whole = line.size();
    std::size_t cut = maxFailureLength - 32;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0U) == 0x80) {
      --cut;
    }
    if (const std::size_t escape = line.rfind("\\x", cut); escape != std::string::npos && cut - escape < 4) {
      cut = escape;
    }
    line.resize(cut);
    line.append(" ... (").append(std::to_string(whole - cut)).append(" bytes more)");
  }
  line.push_back('\n');
  return line;
}

}  // namespace kbrotate
