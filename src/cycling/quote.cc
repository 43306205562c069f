#include "cycling/quote.h"

namespace kbrotate {
namespace {

constexpr std::string_view quotes = "'\"`";

// The start of `text` that a failure shows: at most maxQuotedLength bytes,
// not ending inside a UTF-8 character.
std::string_view shownPart(std::string_view text) {
  if (text.size() <= maxQuotedLength) {
    return text;
  }
  std::size_t end = maxQuotedLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

// The first quote that `text` does not hold, or 0 when it holds all three.
char freeQuote(std::string_view text) {
  for (const char quoteMark : quotes) {
    if (text.find(quoteMark) == std::string_view::npos) {
      return quoteMark;
    }
  }
  return 0;
}

}  // namespace

bool isQuotable(std::string_view text) { return text.size() <= maxQuotedLength && freeQuote(text) != 0; }

std::string quote(std::string_view text) {
  const std::string_view shown = shownPart(text);
  const char quoteMark = freeQuote(shown);
  std::string quoted;
  if (quoteMark != 0) {
    quoted.append(1, quoteMark).append(shown).append(1, quoteMark);
  } else {
    quoted.append("\u00AB").append(shown).append("\u00BB");
  }
  if (shown.size() < text.size()) {
    quoted.append(" and ").append(std::to_string(text.size() - shown.size())).append(" bytes more");
  }
  return quoted;
}

}  // namespace kbrotate
