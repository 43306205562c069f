#include "cycling/no_layout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cycling/line_cursor.h"
#include "cycling/new_config.h"
#include "cycling/white_space.h"

namespace kbrotate {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// How many layouts of the list a failure names before it counts the rest.
constexpr std::size_t layoutsNamed = 5;

// The words of `code`, split at every run of white space.
std::vector<std::string_view> splitWords(std::string_view code) {
  std::vector<std::string_view> words;
  for (std::string_view word = takeWord(code); !word.empty(); word = takeWord(code)) {
    words.push_back(word);
  }
  return words;
}

// The layout a word names however it is written: what follows its last "=",
// without trailing commas or semicolons and without quotes. The key itself
// ("kb_layout") names none.
std::string_view bareName(std::string_view word) {
  if (const std::size_t equals = word.rfind('='); equals != npos) {
    word.remove_prefix(equals + 1);
  } else if (word.find(targetMarker) != npos) {
    return {};
  }
  while (!word.empty() && (word.back() == ',' || word.back() == ';')) {
    word.remove_suffix(1);
  }
  while (!word.empty() && (word.front() == '"' || word.front() == '\'')) {
    word.remove_prefix(1);
  }
  while (!word.empty() && (word.back() == '"' || word.back() == '\'')) {
    word.remove_suffix(1);
  }
  return word;
}

// How a word of the configuration relates to the layouts of the list.
enum class Likeness {
  none,     // it names none of them
  written,  // it names one of them, written another way
  grouped,  // it is a group of layouts, one of them in the list
};

Likeness likenessOf(std::string_view word, const LayoutList& layouts) {
  const std::string_view name = bareName(word);
  if (name.empty()) {
    return Likeness::none;
  }
  const auto named = [&](std::string_view part) {
    return std::any_of(layouts.layouts().begin(), layouts.layouts().end(),
                       [&](std::string_view layout) { return bareName(layout) == part; });
  };
  if (named(name)) {
    return Likeness::written;
  }
  for (std::size_t start = 0; start < name.size();) {
    const std::size_t end = std::min(name.find(',', start), name.size());
    if (end > start && named(name.substr(start, end - start))) {
      return Likeness::grouped;
    }
    start = end + 1;
  }
  return Likeness::none;
}

bool isPlainGroupWord(std::string_view word) { return word.find_first_of("\"'()[]{}-") == npos; }

// What to write instead when the words of a line's code, which end in no
// layout of the list, still hold one; or nothing.
std::string adviceFor(std::string_view code, const std::vector<std::string_view>& words, const LayoutList& layouts) {
  const std::string_view last = words.back();
  switch (likenessOf(last, layouts)) {
    case Likeness::written:
      return "write '" + std::string(last) + "' in the list, and each layout like it";
    case Likeness::grouped:
      return "a group is one layout: write '" + std::string(last) + "' in the list";
    case Likeness::none:
      break;
  }
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (likenessOf(words[i], layouts) == Likeness::none) {
      continue;
    }
    const auto after = static_cast<std::size_t>(words[i].end() - code.begin());
    const std::string_view rest = trimSpace(code.substr(after));
    if (words[i].ends_with(',') &&
        std::all_of(words.begin() + static_cast<std::ptrdiff_t>(i), words.end(), isPlainGroupWord)) {
      std::string group;
      std::for_each(words.begin() + static_cast<std::ptrdiff_t>(i), words.end(),
                    [&](std::string_view word) { group.append(word); });
      return "a group is one word: write '" + group + "', without spaces";
    }
    std::string advice = "the layout must be the last word before any '#', but '" + std::string(words[i]) +
                         "' is followed by '" + std::string(rest) + "'";
    if (!layouts.contains(words[i])) {
      advice += "; and write '" + std::string(words[i]) + "' in the list";
    }
    return advice;
  }
  return {};
}

// Advice on the list itself: a layout that holds white space, which no word
// of a line can; or nothing.
std::string adviceOnList(const LayoutList& layouts) {
  const auto spaced = std::find_if(layouts.layouts().begin(), layouts.layouts().end(),
                                   [](std::string_view layout) { return findSpace(layout) < layout.size(); });
  if (spaced == layouts.layouts().end()) {
    return {};
  }
  return "the layout '" + std::string(*spaced) + "' of the list holds white space, which no word of a line can";
}

// The layouts of the list, each in quotes: "'us', 'de'".
std::string listOf(const LayoutList& layouts) {
  std::string listed;
  const std::span<const std::string_view> all = layouts.layouts();
  for (std::size_t i = 0; i < std::min(all.size(), layoutsNamed); ++i) {
    listed.append(i == 0 ? "'" : ", '").append(all[i]).append("'");
  }
  if (all.size() > layoutsNamed) {
    listed.append(" and ").append(std::to_string(all.size() - layoutsNamed)).append(" more");
  }
  return listed;
}

// The target line a failure names, and what it says about it.
struct Finding {
  std::size_t lineNumber = 0;  // 0 while no target line has been seen
  bool inCommentOnly = true;   // the line holds "kb_layout" only in a comment
  std::string_view word;       // its last word before the first "#"
  std::string advice;
};

// The line to name among the target lines of `config`: the first with
// advice, or else the first with a word, or else the first.
Finding findLineToName(std::string_view config, const LayoutList& layouts) {
  Finding named;
  LineCursor lines(config);
  std::string_view line;
  for (std::size_t number = 1; lines.next(line); ++number) {
    if (!isTargetLine(line)) {
      continue;
    }
    const std::string_view code = trimSpace(line.substr(0, line.find('#')));
    const std::vector<std::string_view> words = splitWords(code);
    if (words.empty()) {
      if (named.lineNumber == 0) {
        named.lineNumber = number;
      }
      continue;
    }
    std::string advice = adviceFor(code, words, layouts);
    if (named.inCommentOnly || !advice.empty()) {
      named = {number, false, words.back(), std::move(advice)};
    }
    if (!named.advice.empty()) {
      break;
    }
  }
  return named;
}

}  // namespace

Error explainNoLayout(std::string_view configFile, std::string_view config, std::string_view layoutFile,
                      const LayoutList& layouts) {
  std::string text = "no layout of " + std::string(layoutFile) + " is in " + std::string(configFile) + ": ";
  Finding named = findLineToName(config, layouts);
  const std::string number = std::to_string(named.lineNumber);
  if (named.lineNumber == 0) {
    return Error(text + "no line holds " + std::string(targetMarker));
  }
  if (named.inCommentOnly) {
    return Error(text + std::string(targetMarker) + " stands only in comments, as on line " + number);
  }
  if (named.advice.empty()) {
    named.advice = adviceOnList(layouts);
  }
  if (bareName(named.word).empty() && named.advice.empty()) {
    text += "line " + number + " sets no layout";
  } else {
    text += "line " + number + " ends in '" + std::string(named.word) + "'";
  }
  text += ", and the list has " + listOf(layouts);
  if (!named.advice.empty()) {
    text += " (" + named.advice + ")";
  }
  return Error(text);
}

}  // namespace kbrotate
