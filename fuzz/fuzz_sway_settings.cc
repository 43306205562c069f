// The sway companion's reading of a file, over arbitrary bytes: whatever the
// file holds, the command it would send splits, as sway's command socket
// splits what it is sent, into exactly one command a setting, each of the
// four words input, the identifier, xkb_layout and the layout, so that no
// value of the file can make sway run anything else.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sway/layout_commands.h"
// The check macro last: it would stand for a name of the headers above.
#include "fuzz_check.h"

namespace {

bool isBlank(char c) { return std::string_view(" \f\n\r\t\v").find(c) != std::string_view::npos; }

// `text` split at the characters of `ends` outside quotes, a backslash
// making the next character plain, as sway splits a message into commands
// (ends ";,") and a command into words (white space, also outside
// brackets). Empty parts are dropped.
std::vector<std::string> split(std::string_view text, bool words) {
  std::vector<std::string> parts;
  std::string part;
  bool inString = false;
  bool inChar = false;
  bool inBrackets = false;
  bool escaped = false;
  for (const char c : text) {
    const bool ends = words ? isBlank(c) && !inBrackets : c == ';' || c == ',';
    if (!inString && !inChar && !escaped && ends) {
      if (!part.empty()) {
        parts.push_back(part);
      }
      part.clear();
      continue;
    }
    if (c == '"' && !inChar && !escaped) {
      inString = !inString;
    } else if (c == '\'' && !inString && !escaped) {
      inChar = !inChar;
    } else if (words && c == '[' && !inString && !inChar && !escaped) {
      inBrackets = true;
    } else if (words && c == ']' && !inString && !inChar && !escaped) {
      inBrackets = false;
    }
    escaped = c == '\\' && !escaped;
    part.push_back(c);
  }
  if (!part.empty()) {
    parts.push_back(part);
  }
  return parts;
}

// `word` without its quotes, as sway takes them off (a backslash stays).
std::string stripQuotes(std::string_view word) {
  std::string out;
  bool inString = false;
  bool inChar = false;
  bool escaped = false;
  for (const char c : word) {
    if (c == '\'' && !inString && !escaped) {
      inChar = !inChar;
      continue;
    }
    if (c == '"' && !inChar && !escaped) {
      inString = !inString;
      continue;
    }
    escaped = c == '\\' && !escaped;
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the fuzzer hands over bytes.
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto settings = kbrotate::sway::readLayoutSettings(content, "inputs.conf");
  if (!settings.ok()) {
    check(!settings.error().text().empty());
    return 0;
  }
  const std::string command = kbrotate::sway::commandFor(settings.value());
  const std::vector<std::string> commands = split(command, false);
  check(!settings.value().empty());
  check(commands.size() == settings.value().size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const std::vector<std::string> words = split(commands[i], true);
    check(words.size() == 4);
    check(stripQuotes(words[0]) == "input");
    check(stripQuotes(words[1]) == settings.value()[i].identifier);
    check(stripQuotes(words[2]) == "xkb_layout");
    check(stripQuotes(words[3]) == settings.value()[i].layout);
    check(settings.value()[i].layout.find_first_of("\"'\\;$ ") == std::string::npos);
  }
  return 0;
}
