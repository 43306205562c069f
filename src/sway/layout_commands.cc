#include "sway/layout_commands.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kbrotate::sway {
namespace {

constexpr std::string_view blanks = " \f\n\r\t\v";

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// The words of `line` as sway splits a command: at white space outside
// quotes and brackets, a backslash making the next character plain; each
// word keeps its quotes. `openQuote` tells whether the line ended inside
// quotes.
std::vector<std::string_view> splitWords(std::string_view line, bool& openQuote) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  bool inWord = false;
  char quote = 0;
  bool inBrackets = false;
  bool escaped = false;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    if (!inWord) {
      if (blanks.find(c) != std::string_view::npos) {
        continue;
      }
      inWord = true;
      start = i;
    }
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (quote != 0) {
      if (c == quote) {
        quote = 0;
      }
    } else if (isQuote(c)) {
      quote = c;
    } else if (c == '[' || c == ']') {
      inBrackets = c == '[';
    } else if (!inBrackets && blanks.find(c) != std::string_view::npos) {
      words.push_back(line.substr(start, i - start));
      inWord = false;
    }
  }
  if (inWord && start < line.size()) {
    words.push_back(line.substr(start));
  }
  openQuote = quote != 0;
  return words;
}

bool equalsLowerCase(std::string_view word, std::string_view lower) {
  return std::equal(word.begin(), word.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// The physical lines of the file, each with its number from 1, the line
// feed taken off.
class Lines {
 public:
  explicit Lines(std::string_view content) : rest_(content) {}
  bool next(std::string_view& line, std::size_t& number) {
    if (rest_.empty()) {
      return false;
    }
    const std::size_t end = rest_.find('\n');
    line = rest_.substr(0, end);
    ended_ = end != std::string_view::npos;
    rest_ = ended_ ? rest_.substr(end + 1) : std::string_view();
    number = ++count_;
    return true;
  }
  // Whether the line given last had a line feed.
  [[nodiscard]] bool ended() const { return ended_; }
  // Whether the next line that is not blank is a "{" alone; if so, it and
  // the blank lines before it are passed over.
  bool braceFollows() {
    std::string_view rest = rest_;
    std::size_t count = count_;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = trim(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      ++count;
      if (!line.empty()) {
        if (line != "{") {
          return false;
        }
        rest_ = rest;
        count_ = count;
        return true;
      }
    }
    return false;
  }

 private:
  std::string_view rest_;
  std::size_t count_ = 0;
  bool ended_ = false;
};

Error failure(std::string_view path, std::size_t line, std::string_view what) {
  return Error(std::string(path) + " line " + std::to_string(line) + ": " + std::string(what) +
               "; nothing was sent to sway");
}

std::string quoted(std::string_view word) {
  std::string text;
  text.reserve(word.size() + 2);
  text.append("'").append(word).append("'");
  return text;
}

// `word` without the pair of quotes around it, or nullopt when a quote that
// opens it is not closed (the failure is then in `error`).
std::optional<std::string_view> unquote(std::string_view word) {
  if (word.empty() || !isQuote(word.front())) {
    return word;
  }
  const std::size_t close = word.find(word.front(), 1);
  if (close == std::string_view::npos) {
    return std::nullopt;
  }
  if (close + 1 == word.size()) {
    return word.substr(1, close - 1);
  }
  return word;  // something follows the closing quote: checked as it stands
}

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Whether `layout` is a layout, or the layouts of a group joined by commas,
// each a name with an optional variant in parentheses.
bool isLayout(std::string_view layout) {
  std::size_t i = 0;
  const auto name = [&] {
    const std::size_t start = i;
    while (i < layout.size() && isNameCharacter(layout[i])) {
      ++i;
    }
    return i > start;
  };
  while (true) {
    if (!name()) {
      return false;
    }
    if (i < layout.size() && layout[i] == '(') {
      ++i;
      if (!name() || i == layout.size() || layout[i] != ')') {
        return false;
      }
      ++i;
    }
    if (i == layout.size()) {
      return true;
    }
    if (layout[i] != ',') {
      return false;
    }
    ++i;
  }
}

// Whether `identifier` can be sent in double quotes as it is: printable
// characters (sway makes every other one of a device's name a _), none of
// which can end the quotes or act on the next one.
bool isIdentifier(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(),
                                            [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
}

// The setting of the command `words` (an input command that sets
// xkb_layout), checked.
Result<LayoutSetting> settingOf(const std::vector<std::string_view>& words, std::size_t line, std::string_view path) {
  const std::optional<std::string_view> identifier = unquote(words[1]);
  if (!identifier) {
    return failure(path, line, "the quote that opens " + quoted(words[1]) + " is not closed");
  }
  if (!isIdentifier(*identifier)) {
    return failure(path, line,
                   quoted(*identifier) + " is not an input identifier (printable characters other than \" and \\)");
  }
  if (words.size() < 4) {
    return failure(path, line, "xkb_layout has no value");
  }
  const std::optional<std::string_view> layout = unquote(words[3]);
  if (!layout) {
    return failure(path, line, "the quote that opens " + quoted(words[3]) + " is not closed");
  }
  if (!isLayout(*layout)) {
    return failure(path, line,
                   quoted(*layout) +
                       " is not a layout (letters, digits, _ and -, a variant in parentheses, commas between the "
                       "layouts of a group)");
  }
  if (words.size() > 4) {
    return failure(path, line,
                   quoted(words[4]) + " follows the layout " + quoted(*layout) + ", where sway takes no more");
  }
  return LayoutSetting{line, std::string(*identifier), std::string(*layout)};
}

// Whether `line` holds xkb_layout, in any case.
bool hasLayoutWord(std::string_view line) {
  constexpr std::string_view word = "xkb_layout";
  for (std::size_t i = 0; i + word.size() <= line.size(); ++i) {
    if (equalsLowerCase(line.substr(i, word.size()), word)) {
      return true;
    }
  }
  return false;
}

std::string join(const std::vector<std::string_view>& words, std::size_t count) {
  std::string joined;
  for (std::size_t i = 0; i < count; ++i) {
    joined.append(i > 0 ? " " : "").append(words[i]);
  }
  return joined;
}

}  // namespace

Result<std::vector<LayoutSetting>> readLayoutSettings(std::string_view content, std::string_view path) {
  std::vector<LayoutSetting> settings;
  std::vector<std::string> blocks;  // the headers of the open blocks, innermost last
  Lines lines(content);
  std::string_view physical;
  std::size_t number = 0;
  while (lines.next(physical, number)) {
    const std::size_t first = number;
    std::string line(physical);
    // A continued line goes on on the next one; a comment is never continued.
    while (lines.ended() && !line.empty() && line.back() == '\\' && line.front() != '#' &&
           lines.next(physical, number)) {
      line.pop_back();
      line.append(physical);
    }
    const std::string_view stripped = trim(line);
    if (stripped.empty() || stripped.front() == '#') {
      continue;
    }
    std::string expanded = blocks.empty() ? std::string() : blocks.back() + " ";
    expanded.append(stripped);
    if (stripped.back() != '{' && stripped.back() != '}' && lines.braceFollows()) {
      expanded.append(" {");
    }
    bool openQuote = false;
    const std::vector<std::string_view> words = splitWords(expanded, openQuote);
    if (openQuote && equalsLowerCase(words[0], "input") && hasLayoutWord(expanded)) {
      return failure(path, first, "the quote that opens " + quoted(words.back()) + " is not closed");
    }
    if (words.size() > 1 && words.back() == "{") {
      blocks.push_back(join(words, words.size() - 1));
    } else if (words.back() == "}") {
      if (!blocks.empty()) {
        blocks.pop_back();
      }
    } else if (words.size() >= 3 && equalsLowerCase(words[0], "input") && equalsLowerCase(words[2], "xkb_layout")) {
      TRY_ASSIGN(LayoutSetting setting, settingOf(words, first, path));
      settings.push_back(std::move(setting));
    }
  }
  if (settings.empty()) {
    return Error(std::string(path) + " holds no input ... xkb_layout setting");
  }
  return settings;
}

std::string commandFor(const std::vector<LayoutSetting>& settings) {
  std::string command;
  for (const LayoutSetting& setting : settings) {
    command.append(command.empty() ? "" : "; ")
        .append("input \"")
        .append(setting.identifier)
        .append("\" xkb_layout \"")
        .append(setting.layout)
        .append("\"");
  }
  return command;
}

Status checkAnswer(std::string_view answer, std::size_t count) {
  // Counts the values of "success" outside strings; a string's own text
  // ("error": "... \"success\": true ...") counts for nothing.
  std::size_t succeeded = 0;
  bool failed = false;
  std::string_view lastString;
  bool afterKey = false;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const char c = answer[i];
    if (c == '"') {
      const std::size_t start = i + 1;
      for (++i; i < answer.size() && answer[i] != '"'; ++i) {
        if (answer[i] == '\\') {
          ++i;
        }
      }
      // A string as the value of "success" leaves afterKey set, so the
      // character after it counts as a value that is not true.
      lastString = answer.substr(start, std::min(i, answer.size()) - start);
    } else if (c == ':') {
      afterKey = lastString == "success";
    } else if (afterKey && blanks.find(c) == std::string_view::npos) {
      const std::string_view rest = answer.substr(i);
      if (rest.starts_with("true")) {
        ++succeeded;
      } else {
        failed = true;
      }
      afterKey = false;
    }
  }
  if (!failed && succeeded == count) {
    return {};
  }
  std::string squeezed;
  for (const char c : trim(answer)) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank || squeezed.empty() || squeezed.back() != ' ') {
      squeezed.push_back(blank ? ' ' : c);
    }
  }
  return Error(squeezed);
}

}  // namespace kbrotate::sway
